/*
 * Checks and reads MIDI bytes held in memory. UnwrapRiffMidi comes first, since the other two
 * expect the MThd tag at offset 0; LooksLikeMidi then tests just the header and the first track's
 * tag, while WalkMidi decodes the events and is far stricter. ReadVarLen checks its own bounds,
 * whereas Get32 relies on its caller for four readable bytes.
 */
#include "platform/media/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantera::media {

namespace {
std::uint32_t Get32(const std::vector<char>& b, std::size_t at, bool bigEndian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // Both orders feed the most significant byte first: 00 00 00 06 read big-endian and 06 00 00
    // 00 read little-endian both give 6.
    const auto byte = static_cast<unsigned char>(b[at + (bigEndian ? i : 3 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}
}  // namespace

bool LooksLikeMidi(const std::vector<char>& bytes) {
  // 22 bytes are the smallest header chunk (8 + 6) plus the 8-byte head of one track chunk.
  if (bytes.size() < 22 || std::string_view(bytes.data(), 4) != "MThd") return false;
  const std::uint64_t headerLength = Get32(bytes, 4, true);
  const unsigned tracks = (static_cast<unsigned char>(bytes[10]) << 8) | static_cast<unsigned char>(bytes[11]);
  // The sum is taken in 64 bits, so a huge header length cannot wrap and pass. With length 6 the
  // track tag is looked for at offset 14.
  return headerLength >= 6 && headerLength + 12 <= bytes.size() && tracks > 0 &&
         std::string_view(bytes.data() + 8 + headerLength, 4) == "MTrk";
}

void UnwrapRiffMidi(std::vector<char>& bytes) {
  if (bytes.size() < 20 || std::string_view(bytes.data(), 4) != "RIFF" ||
      std::string_view(bytes.data() + 8, 4) != "RMID")
    return;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t length = Get32(bytes, at + 4, false);
    if (std::string_view(bytes.data() + at, 4) == "data") {
      // In a 30-byte file, a data chunk at 12 that claims 100 bytes ends at 30, not 120, and bytes
      // 20 to 29 are kept.
      const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(at + 8 + length, bytes.size()));
      bytes = std::vector<char>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                bytes.begin() + static_cast<std::ptrdiff_t>(end));
      return;
    }
    // RIFF pads chunks to an even size without counting the pad byte: a length of 5 moves on by 8
    // + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
}

}  // namespace vantera::media

namespace vantera::media {

namespace {

// The player reads no more tracks than this.
constexpr unsigned kPlayerTracks = 128;

// A variable-length number of at most 4 bytes inside [at, end); false when it is longer
// or runs past the end.
bool ReadVarLen(const std::vector<char>& b, std::size_t& at, std::size_t end, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return false;
    const auto c = static_cast<unsigned char>(b[at++]);
    // Seven bits a byte, highest group first: 81 48 gives (1 << 7) | 0x48 = 200. A fourth byte
    // that still has its top bit set ends in failure.
    value = (value << 7) | (c & 0x7F);
    if (!(c & 0x80)) return true;
  }
  return false;
}

// The length a meta event of this type must have for the player to read it; -1: any.
int MetaLength(unsigned type) {
  switch (type) {
    case 0x2F: return 0;  // end of track
    case 0x51: return 3;  // tempo
    case 0x54: return 5;  // SMPTE offset
    case 0x58: return 4;  // time signature
    case 0x59: return 2;  // key signature
    default: return -1;
  }
}

}  // namespace

// Events reach the visitor as they are decoded, so it may have seen many before a later one makes
// the walk fail; a caller must not treat them as a whole sequence until this returns true. The
// division is set before the first visit.
bool WalkMidi(const std::vector<char>& bytes, const std::function<bool(const MidiEvent&)>& visit, int& division,
              std::string& why) {
  why.clear();
  auto fail = [&why](const char* reason) {
    why = reason;
    return false;
  };
  auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  if (bytes.size() < 14 || std::string_view(bytes.data(), 4) != "MThd") return fail("no MIDI header");
  if (byte(4) || byte(5) || byte(6) || byte(7) != 6) return fail("a MIDI header of another size than 6");
  if (byte(8) || byte(9) > 2) return fail("an unknown MIDI file format");
  if (byte(10)) return fail("more than 255 tracks");
  const unsigned tracks = byte(11);
  if (tracks == 0 || tracks > kPlayerTracks) return fail("no track, or more than the player reads");
  if (byte(12) & 0x80) return fail("SMPTE time");
  division = (byte(12) << 8) | byte(13);
  if (division == 0) return fail("no ticks a beat");

  // The header was required to be exactly 6 bytes long, so the first track chunk starts at 8 + 6.
  std::size_t pos = 14;
  for (unsigned track = 0; track < tracks; ++track) {
    if (pos + 8 > bytes.size() || std::string_view(bytes.data() + pos, 4) != "MTrk")
      return fail("a chunk other than a track");
    const std::uint32_t length = Get32(bytes, pos + 4, true);
    const std::size_t end = pos + 8 + length;
    if (end > bytes.size() || end < pos) return fail("a track past the file's end");
    std::size_t at = pos + 8;
    // Ticks restart with each track, so visits are not in time order across tracks.
    std::uint64_t tick = 0;
    unsigned running = 0;
    MidiEvent event;
    event.track = track;
    std::uint32_t order = 0;
    while (at < end) {
      std::uint32_t delta = 0;
      if (!ReadVarLen(bytes, at, end, delta)) return fail("a time across its track's end");
      tick += delta;
      if (at >= end) return fail("an event across its track's end");
      unsigned status = byte(at);
      if (status & 0x80) {
        ++at;
        // System statuses are remembered too, so that a data byte following one is refused instead
        // of picking up an older channel status.
        running = status;
      } else {
        if (running < 0x80) return fail("running status without a status");
        if (running >= 0xF0) return fail("running status after a system message");
        // The byte at `at` is data here and stays unread: after 90 3C 40, the bytes 00 3E 40 are
        // another 0x90 event with data1 0x3E.
        status = running;
      }
      event.tick = tick;
      event.order = order++;
      event.status = static_cast<std::uint8_t>(status);
      event.data1 = event.data2 = 0;
      event.data = nullptr;
      event.length = 0;
      if (status == 0xF0 || status == 0xFF) {
        if (status == 0xFF) {
          if (at >= end) return fail("an event across its track's end");
          event.data1 = byte(at++);
        }
        std::uint32_t size = 0;
        // ReadVarLen never moves past `end`, so the subtraction cannot wrap.
        if (!ReadVarLen(bytes, at, end, size) || size > end - at) return fail("an event across its track's end");
        event.data = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        event.length = size;
        at += size;
        if (status == 0xF0) {
          // The skipped message has already taken its order number and its delta, so visited order
          // numbers can have gaps while later ticks stay right.
          if (size == 0) continue;  // the player keeps no empty message
          if (event.data[size - 1] == 0xF7) --event.length;
        } else {
          const int expected = MetaLength(event.data1);
          // Checked before the visit, so a visitor may read the three tempo bytes, for example,
          // without testing the length itself.
          if (expected >= 0 && size != static_cast<std::uint32_t>(expected))
            return fail("a meta event of the wrong length");
        }
        if (!visit(event)) return false;
        if (status == 0xFF && event.data1 == 0x2F) break;  // the rest of the track is skipped
        continue;
      }
      if (status > 0xF0) return fail("a system message the player does not read");
      const unsigned kind = status & 0xF0;
      // Program change and channel pressure carry one data byte, the other channel messages two;
      // 0xC5 masks to 0xC0 and takes one.
      const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (end - at < static_cast<std::size_t>(count)) return fail("an event across its track's end");
      if ((byte(at) & 0x80) || (count == 2 && (byte(at + 1) & 0x80))) return fail("a data byte with its top bit set");
      event.data1 = byte(at);
      event.data2 = count == 2 ? byte(at + 1) : 0;
      at += static_cast<std::size_t>(count);
      if (!visit(event)) return false;
    }
    // The next chunk is found from the declared length, even when an end-of-track event left bytes
    // unread.
    pos = end;
  }
  return true;
}

}  // namespace vantera::media
