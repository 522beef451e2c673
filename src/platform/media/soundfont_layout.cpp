#include "platform/media/soundfont_layout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vantera::media::sf2 {

namespace {

// Generators that shape a zone.
constexpr unsigned kGenInstrument = 41, kGenKeyRange = 43, kGenVelRange = 44, kGenSampleId = 53;
// Record sizes of the preset data.
constexpr std::uint32_t kPresetRecord = 38, kBagRecord = 4, kModRecord = 10, kGenRecord = 4, kInstRecord = 22,
                        kSampleRecord = 46;
// Sample types: mono, right, left, linked, compressed, in ROM.
constexpr std::uint16_t kCompressed = 0x10, kInRom = 0x8000, kKnownTypes = 0x801F;
// The synthesiser loads a sample with this many words after its end.
constexpr std::uint64_t kGuardWords = 46;
// No part of the preset data is larger than this in any font worth playing.
constexpr std::uint32_t kLargestPart = 64u << 20;

// Builds the value from the highest byte down, so the host's byte order does not matter. The cast
// keeps a byte of 0x80 or more from being sign-extended. Bytes 2C 01 00 00 give 300.
std::uint32_t Le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
std::uint16_t Le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}

// Chunk names the synthesiser takes in the information list.
bool KnownName(std::string_view id) {
  static constexpr std::string_view kNames[] = {
      "RIFF", "LIST", "sfbk", "INFO", "sdta", "pdta", "ifil", "isng", "INAM", "irom", "iver", "ICRD", "IENG", "IPRD",
      "ICOP", "ICMT", "ISFT", "snam", "smpl", "phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr",
      "sm24"};
  return std::find(std::begin(kNames), std::end(kNames), id) != std::end(kNames);
}

// Thrown at the first broken rule and caught only in ReadLayout. It carries a bare pointer, so the
// reason must be a string literal or something else that outlives the throw.
struct Failure {
  const char* why;
};

// Bounds-checked access to the file. It holds the callback by reference, so the callback must
// outlive it; ReadLayout makes one just for the duration of the parse.
class Reader {
 public:
  Reader(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

  std::vector<char> Bytes(std::uint64_t at, std::uint64_t length) const {
    // Tested before the vector is allocated, so a damaged 32-bit size cannot ask for gigabytes.
    if (length > kLargestPart) throw Failure{"a part of the preset data too large"};
    // Comparing with the remainder avoids a sum that could wrap. In a file of 100 bytes, 8 bytes
    // at 96 fail because only 4 remain.
    if (at > size_ || length > size_ - at) throw Failure{"a chunk past the file's end"};
    std::vector<char> out(static_cast<std::size_t>(length));
    if (length && !read_(at, out.data(), out.size())) throw Failure{"the file does not read"};
    return out;
  }
  // A chunk header: its name and size.
  std::pair<std::string, std::uint32_t> Header(std::uint64_t at) const {
    const std::vector<char> h = Bytes(at, 8);
    return {std::string(h.data(), 4), Le32(h.data() + 4)};
  }
  std::uint64_t size() const { return size_; }

 private:
  const ReadAt& read_;
  std::uint64_t size_;
};

// A list chunk of the expected kind at `at`; answers its contents' size (after its name).
std::int64_t List(const Reader& r, std::uint64_t at, std::string_view kind) {
  const std::vector<char> h = r.Bytes(at, 12);
  if (std::string_view(h.data(), 4) != "LIST" || std::string_view(h.data() + 8, 4) != kind)
    throw Failure{"the lists out of order"};
  // The stored size counts the four bytes of the list's kind, which are taken off here. The result
  // is signed so that a stored size below 4 turns negative, which the callers' checks on the
  // remaining size reject.
  return static_cast<std::int64_t>(Le32(h.data() + 4)) - 4;
}

// One level of the preset data (presets or instruments): its headers' zone indices, its
// bags, its modulators and its generators, checked as the synthesiser checks them.
struct Level {
  std::vector<std::uint32_t> firstZone;  // per header, and the last record's
  std::vector<std::uint32_t> firstGen;   // per zone, and the last bag's
};

// The headers' zone indices: in order, the first at 0.
std::vector<std::uint32_t> ZoneIndices(const std::vector<char>& chunk, std::uint32_t record, std::uint32_t at) {
  // `at` is the offset of the zone index inside a record. The last record only closes the range:
  // indices 0, 3, 5 describe two headers, the first with zones 0 to 2 and the second with zones 3
  // and 4. Equal neighbours are allowed and mean a header without zones.
  if (chunk.empty() || chunk.size() % record) throw Failure{"headers of another size"};
  std::vector<std::uint32_t> first;
  for (std::size_t i = 0; i < chunk.size(); i += record) {
    const std::uint32_t index = Le16(chunk.data() + i + at);
    if (!first.empty() && index < first.back()) throw Failure{"zone indices out of order"};
    first.push_back(index);
  }
  if (first.front() != 0) throw Failure{"zones before the first header"};
  return first;
}

// The bags of `zones` zones: generator and modulator indices in order from 0, one bag
// more than zones; the modulators and generators as many as the bags say, with or
// without a last record. Answers each bag's first generator and modulator.
void Bags(const std::vector<char>& bags, std::uint32_t zones, std::size_t mods, std::size_t gens,
          std::vector<std::uint32_t>& firstGen, std::vector<std::uint32_t>& firstMod) {
  if (bags.empty() || bags.size() % kBagRecord) throw Failure{"bags of another size"};
  // The extra bag closes the last zone, so zone z can be read as the generators from firstGen[z]
  // up to firstGen[z + 1] without a special case at the end.
  if (bags.size() / kBagRecord != static_cast<std::size_t>(zones) + 1) throw Failure{"bags and zones out of step"};
  firstGen.clear(), firstMod.clear();
  for (std::size_t i = 0; i < bags.size(); i += kBagRecord) {
    const std::uint32_t gen = Le16(bags.data() + i), mod = Le16(bags.data() + i + 2);
    if (zones > 0 && i == 0 && (gen != 0 || mod != 0)) throw Failure{"generators before the first zone"};
    if (!firstGen.empty() && (gen < firstGen.back() || mod < firstMod.back())) throw Failure{"bag indices out of order"};
    firstGen.push_back(gen);
    firstMod.push_back(mod);
  }
  // With no zones the single bag's indices are not required to be 0 above. They are set to 0 here,
  // so the two checks below then accept only zero or one record.
  if (zones == 0) firstGen.back() = 0, firstMod.back() = 0;
  // If the last bag says 12, there may be 12 records or 13, the thirteenth being the closing one.
  // Fewer would let a zone's range run past the part's end.
  if (mods != firstMod.back() && mods != static_cast<std::size_t>(firstMod.back()) + 1)
    throw Failure{"modulators and bags out of step"};
  if (gens != firstGen.back() && gens != static_cast<std::size_t>(firstGen.back()) + 1)
    throw Failure{"generators and bags out of step"};
}

// A zone's generators read by the synthesiser's rules: its ranges, and what it names
// (`names`: the instrument or sample generator), -1 when nothing.
Zone ReadZone(const std::vector<char>& gens, std::uint32_t from, std::uint32_t to, unsigned names, int& target) {
  Zone zone;
  target = -1;
  // How far the zone has got: 0 before any generator, 1 after a key range, 2 after a velocity
  // range or any other generator. Key range, other generator, velocity range leaves velocities at
  // the default 0 to 128, because the level is already 2 when the velocity range comes.
  int level = 0;
  for (std::uint32_t g = from; g < to; ++g) {
    const char* rec = gens.data() + std::size_t(g) * kGenRecord;
    const unsigned id = Le16(rec);
    const auto lo = static_cast<unsigned char>(rec[2]), hi = static_cast<unsigned char>(rec[3]);
    if (id == kGenKeyRange) {
      if (level == 0) level = 1, zone.range.keyLo = lo, zone.range.keyHi = hi;
    } else if (id == kGenVelRange) {
      if (level <= 1) level = 2, zone.range.velLo = lo, zone.range.velHi = hi;
    } else if (id == names) {
      target = Le16(rec + 2);
      break;  // what follows is dropped
    } else {
      level = 2;
    }
  }
  zone.target = target;
  return zone;
}

// The zones of each header that name something; a first zone that names nothing is the
// global zone and plays nothing, a later one is dropped.
std::vector<std::vector<Zone>> Zones(const std::vector<std::uint32_t>& firstZone,
                                     const std::vector<std::uint32_t>& firstGen, const std::vector<char>& gens,
                                     unsigned names, std::size_t targets) {
  // The last index belongs to the closing record, hence one entry fewer. ZoneIndices refuses an
  // empty chunk, so the subtraction cannot wrap.
  std::vector<std::vector<Zone>> out(firstZone.size() - 1);
  for (std::size_t h = 0; h + 1 < firstZone.size(); ++h) {
    for (std::uint32_t z = firstZone[h]; z < firstZone[h + 1]; ++z) {
      int target = -1;
      const Zone zone = ReadZone(gens, firstGen[z], firstGen[z + 1], names, target);
      if (target < 0) continue;
      // MarkSamples relies on this check when it indexes instruments and samples by target.
      // `targets` leaves out the closing record, so naming that one fails too.
      if (static_cast<std::size_t>(target) >= targets) throw Failure{"a zone names what is not there"};
      out[h].push_back(zone);
    }
  }
  return out;
}

// Order matters here: the version decides whether low bytes are looked for, the sample data size
// decides which samples sound, and the sample and instrument counts bound the targets of the zones
// read after them.
Layout Read(const Reader& r) {
  Layout layout;
  {
    const std::vector<char> h = r.Bytes(0, 12);
    if (std::string_view(h.data(), 4) != "RIFF" || std::string_view(h.data() + 8, 4) != "sfbk")
      throw Failure{"not a soundfont"};
    // The RIFF size leaves out its own 8-byte header, so a file of 1000 bytes must store 992. The
    // 12 bytes just read prove that the subtraction cannot wrap.
    if (Le32(h.data() + 4) != r.size() - 8) throw Failure{"its size is not the file's"};
  }
  // Information: the version, and chunks of the sizes the synthesiser takes.
  std::uint64_t at = 12;
  int major = 0, minor = 0;
  {
    std::int64_t left = List(r, at, "INFO");
    std::uint64_t p = at + 12;
    // `left` counts down what the list claims while `p` moves through the file. Chunks must use up
    // the claim exactly; one that runs over makes `left` negative and fails after the loop.
    while (left > 0) {
      const auto [id, size] = r.Header(p);
      left -= 8;
      if (id == "ifil" || id == "iver") {
        if (size != 4) throw Failure{"a version of another size"};
        if (id == "ifil") {
          const std::vector<char> v = r.Bytes(p + 8, 4);
          major = Le16(v.data()), minor = Le16(v.data() + 2);
          if (major == 3) throw Failure{"compressed samples"};
          if (major != 2) throw Failure{"a version other than 2"};
        }
      } else if (!KnownName(id) || (id != "ICMT" && size > 256) || size > 65536 || size % 2) {
        throw Failure{"an unknown part of the information"};
      }
      p += 8 + std::uint64_t(size);
      left -= size;
    }
    if (left < 0) throw Failure{"information of another size"};
    at = p;
  }
  // Sample data: where the words and their low bytes are.
  {
    const std::int64_t size = List(r, at, "sdta");
    if (size < 0) throw Failure{"sample data of another size"};
    if (size > 0) {
      if (size < 8) throw Failure{"sample data of another size"};
      const auto [id, bytes] = r.Header(at + 12);
      if (id != "smpl" || bytes > std::uint64_t(size - 8)) throw Failure{"no samples where they belong"};
      if (at + 20 + std::uint64_t(bytes) > r.size()) throw Failure{"samples past the file's end"};
      // The list's header takes 12 bytes and the chunk's 8, so the words start 20 bytes in.
      layout.sampleOffset = at + 20;
      layout.sampleWords = bytes % 2 ? 0 : bytes / 2;  // odd: the synthesiser takes none
      const std::int64_t left = size - 8 - std::int64_t(bytes);
      if (major >= 2 && minor >= 4 && left > 8) {
        const auto [id24, bytes24] = r.Header(at + 20 + bytes);
        // One low byte belongs to each 16-bit word, and the total is rounded up to an even number:
        // 1002 bytes are 501 words, so 502 low bytes are expected. Any other size leaves
        // sample24Offset at 0 instead of failing.
        std::uint32_t half = bytes / 2;
        half += half % 2;
        if (id24 == "sm24" && bytes24 <= std::uint64_t(left - 8) && bytes24 == half)
          layout.sample24Offset = at + 28 + bytes;
      }
    }
    at += 12 + std::uint64_t(size);
    if (at > r.size()) throw Failure{"sample data past the file's end"};
  }
  // Preset data, its nine parts in order.
  layout.presetListOffset = at;
  std::int64_t left = List(r, at, "pdta");
  std::uint64_t p = at + 12;
  for (const auto& [name, record] : std::initializer_list<std::pair<std::string_view, std::uint32_t>>{
           {"phdr", kPresetRecord},
           {"pbag", kBagRecord},
           {"pmod", kModRecord},
           {"pgen", kGenRecord},
           {"inst", kInstRecord},
           {"ibag", kBagRecord},
           {"imod", kModRecord},
           {"igen", kGenRecord},
           {"shdr", kSampleRecord}}) {
    const auto [id, size] = r.Header(p);
    left -= 8;
    // An empty part passes this test, as 0 is a multiple of any record size. Empty headers, bags
    // and sample headers are refused further on; empty modulators or generators can be valid.
    if (id != name || size % record) throw Failure{"preset data out of order"};
    left -= size;
    if (left < 0) throw Failure{"preset data past its list"};
    layout.parts.push_back(r.Bytes(p + 8, size));
    p += 8 + std::uint64_t(size);
  }
  // These references stay valid because nothing is added to layout.parts after the loop.
  const std::vector<char>&phdr = layout.parts[0], &pbag = layout.parts[1], &pmod = layout.parts[2],
                    &pgen = layout.parts[3], &inst = layout.parts[4], &ibag = layout.parts[5], &imod = layout.parts[6],
                    &igen = layout.parts[7], &shdr = layout.parts[8];
  if (shdr.empty()) throw Failure{"no sample headers"};

  // The last sample header only closes the list. The part is not empty and holds whole records, so
  // there is at least one to take off.
  const std::size_t sampleCount = shdr.size() / kSampleRecord - 1;
  for (std::size_t i = 0; i < sampleCount; ++i) {
    const char* rec = shdr.data() + i * kSampleRecord;
    Sample s;
    s.start = Le32(rec + 20), s.end = Le32(rec + 24), s.loopStart = Le32(rec + 28), s.loopEnd = Le32(rec + 32);
    s.type = Le16(rec + 44);
    if (s.type & kCompressed) throw Failure{"compressed samples"};
    const std::uint32_t last = s.end > 0 ? s.end - 1 : 0;
    // `start < last` asks for at least two words: start 10 with end 12 sounds, with end 11 it does
    // not. An end of 0 gives last 0, which no start is below.
    s.sounds = !(s.type & kInRom) && !(s.type & ~kKnownTypes) && last <= layout.sampleWords && s.start < last;
    layout.samples.push_back(s);
  }

  std::vector<std::uint32_t> instGens, instMods;
  const std::vector<std::uint32_t> instZones = ZoneIndices(inst, kInstRecord, 20);
  Bags(ibag, instZones.back(), imod.size() / kModRecord, igen.size() / kGenRecord, instGens, instMods);
  layout.instruments = Zones(instZones, instGens, igen, kGenSampleId, layout.samples.size());

  // The presets' zone, generator and modulator indices stay in the layout because PresetData cuts
  // the parts by them. Those of the instruments are needed only during the parse, as instruments
  // are copied whole.
  layout.presetZones = ZoneIndices(phdr, kPresetRecord, 24);
  Bags(pbag, layout.presetZones.back(), pmod.size() / kModRecord, pgen.size() / kGenRecord, layout.zoneGens,
       layout.zoneMods);
  std::vector<std::vector<Zone>> zones =
      Zones(layout.presetZones, layout.zoneGens, pgen, kGenInstrument, layout.instruments.size());
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const char* rec = phdr.data() + i * kPresetRecord;
    // A preset's place in this vector equals its record number in phdr, even when it has no
    // playable zones. PresetData depends on that.
    layout.presets.push_back(Preset{Le16(rec + 22), Le16(rec + 20), std::move(zones[i])});
  }
  return layout;
}

}  // namespace

std::vector<int> Layout::Find(int bank, int program) const {
  std::vector<int> out;
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (presets[i].bank == bank && presets[i].program == program) out.push_back(static_cast<int>(i));
  return out;
}

// Only sets flags and never clears them, so calls for many notes add up in one vector. `sounding`
// needs an entry for every sample, and `preset` must be an index such as Find returns.
void Layout::MarkSamples(int preset, int key, int vel, std::vector<bool>& sounding) const {
  for (const Zone& z : presets[static_cast<std::size_t>(preset)].zones) {
    if (!z.range.Holds(key, vel)) continue;
    for (const Zone& iz : instruments[static_cast<std::size_t>(z.target)])
      if (iz.range.Holds(key, vel) && samples[static_cast<std::size_t>(iz.target)].sounds)
        sounding[static_cast<std::size_t>(iz.target)] = true;
  }
}

// Only Failure becomes a missing layout; any other exception, such as one from running out of
// memory, passes through to the caller.
std::optional<Layout> ReadLayout(const ReadAt& read, std::uint64_t fileSize, std::string& why) {
  try {
    why.clear();
    return Read(Reader(read, fileSize));
  } catch (const Failure& f) {
    why = f.why;
    return std::nullopt;
  }
}

std::optional<std::uint32_t> StandInPlace(const Layout& layout, const std::vector<bool>& kept) {
  // What a kept sample loads: its words and the 46 guard words after them.
  auto clear = [&](std::uint32_t place) {
    // The first test keeps the subtraction in the second from wrapping. With 1000 words the
    // highest usable place is 952.
    if (layout.sampleWords < kStandInWords || place > layout.sampleWords - kStandInWords) return false;
    for (std::size_t i = 0; i < layout.samples.size(); ++i) {
      const Sample& s = layout.samples[i];
      if (!s.sounds || !kept[i]) continue;
      // Widened to 64 bits so that adding the guard words cannot overflow. The ranges are
      // half-open: a kept sample from 100 to 200 occupies 100 up to 246, so places 52 and 246 are
      // free, while 53 and 245 overlap it.
      const std::uint64_t from = s.start, to = std::uint64_t(s.end) + kGuardWords;
      if (place < to && from < std::uint64_t(place) + kStandInWords) return false;
    }
    return true;
  };
  // Candidates are word 0 and then the starts of the samples being dropped, in header order. Other
  // gaps in the data are not searched.
  if (clear(0)) return 0u;
  for (std::size_t i = 0; i < layout.samples.size(); ++i)
    if (layout.samples[i].sounds && !kept[i] && clear(layout.samples[i].start)) return layout.samples[i].start;
  return std::nullopt;
}

std::vector<char> KeepOnly(const Layout& layout, const std::vector<bool>& kept, std::uint32_t place) {
  std::vector<char> headers = layout.headers();
  auto put = [](char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (std::size_t i = 0; i < layout.samples.size(); ++i) {
    // Samples that do not sound are left untouched whatever their flag says. The number and order
    // of records stay the same, so the sample indices in instrument zones still hold.
    if (!layout.samples[i].sounds || kept[i]) continue;
    char* rec = headers.data() + i * kSampleRecord;
    // Place 952 gives start 952, end 954 and a loop from 952 to 953. Two words are the shortest
    // length that Read counts as sounding, and with the 46 guard words they fill the 48 words that
    // StandInPlace found free.
    put(rec + 20, place);
    put(rec + 24, place + 2);
    put(rec + 28, place);
    put(rec + 32, place + 1);
  }
  return headers;
}

std::vector<char> PresetData(const Layout& layout, const std::vector<bool>& keep, const std::vector<char>& headers) {
  const std::vector<char>& phdr = layout.parts[0];
  std::string out[4];  // phdr pbag pmod pgen
  auto le = [](std::string& to, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto copy = [](std::string& to, const std::vector<char>& from, std::size_t at, std::size_t length) {
    to.append(from.data() + at, length);
  };
  std::uint32_t zones = 0, gens = 0, mods = 0;
  // Copies a preset record but replaces the zone index at bytes 24 and 25 with the running count.
  // Keeping the first and third of presets with 3, 4 and 2 zones writes 0 and 3, then 5 in the
  // closing record. The counts cannot exceed the source's own 16-bit indices, so two bytes are
  // enough.
  auto header = [&](std::size_t record) {
    copy(out[0], phdr, record * kPresetRecord, 24);
    le(out[0], zones, 2);
    copy(out[0], phdr, record * kPresetRecord + 26, kPresetRecord - 26);
  };
  for (std::size_t i = 0; i < layout.presets.size(); ++i) {
    if (!keep[i]) continue;
    header(i);
    for (std::uint32_t z = layout.presetZones[i]; z < layout.presetZones[i + 1]; ++z, ++zones) {
      // A bag stores where its zone begins, so both totals are written before this zone's own
      // records are added to them.
      le(out[1], gens, 2);
      le(out[1], mods, 2);
      const std::uint32_t g = layout.zoneGens[z], gn = layout.zoneGens[z + 1] - g;
      const std::uint32_t m = layout.zoneMods[z], mn = layout.zoneMods[z + 1] - m;
      copy(out[2], layout.parts[2], std::size_t(m) * kModRecord, std::size_t(mn) * kModRecord);
      copy(out[3], layout.parts[3], std::size_t(g) * kGenRecord, std::size_t(gn) * kGenRecord);
      gens += gn, mods += mn;
    }
  }
  // The closing header and bag take the final totals, which end the last kept preset and its last
  // zone. The zeroed modulator and generator are added even if the source had no closing record,
  // making each part one longer than its total.
  header(layout.presets.size());  // the last record
  le(out[1], gens, 2);
  le(out[1], mods, 2);
  out[2].append(kModRecord, '\0');
  out[3].append(kGenRecord, '\0');

  std::string body = "pdta";
  // No padding is needed after a part, since every record size is even.
  auto part = [&](std::string_view id, const char* data, std::size_t size) {
    body += id;
    le(body, static_cast<std::uint32_t>(size), 4);
    body.append(data, size);
  };
  static constexpr std::string_view kNames[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
  for (int i = 0; i < 4; ++i) part(kNames[i], out[i].data(), out[i].size());
  // Instruments are copied unchanged because the kept preset zones still name them by their old
  // indices.
  for (int i = 4; i < 8; ++i) part(kNames[i], layout.parts[i].data(), layout.parts[i].size());
  part(kNames[8], headers.data(), headers.size());
  std::string list = "LIST";
  // Counts the "pdta" name but not the 8 bytes of "LIST" and the size itself, the same convention
  // that List undoes when reading.
  le(list, static_cast<std::uint32_t>(body.size()), 4);
  list += body;
  return std::vector<char>(list.begin(), list.end());
}

}  // namespace vantera::media::sf2
