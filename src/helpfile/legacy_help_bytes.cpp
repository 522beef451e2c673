/*
 * Turns the raw bytes of a help file into numbers, UTF-8 text, unpacked data and a map of named
 * internal files. ReadInternalFiles checks the magic number, cuts out the directory with
 * InternalFileAt and hands it to ForEachLeafEntry, whose callback reads a name and an offset per
 * entry and calls InternalFileAt again for that entry's bytes. These steps read through a Cursor,
 * whose failure flag stays set, so one ok() test covers a run of reads. The two unpackers and the
 * code page lookups stand alone and keep no state; a CodePageText object holds an iconv descriptor
 * for its lifetime.
 */
#include "helpfile/legacy_help_bytes.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace vantera::helpfile::detail {

// Moving to exactly the end is allowed and leaves nothing to read. A cursor that has failed stays
// failed, even for a position in range.
void Cursor::Seek(std::size_t pos) {
  if (!ok_ || pos > bytes_.size()) {
    ok_ = false;
    return;
  }
  pos_ = pos;
}

std::span<const std::uint8_t> Cursor::Take(std::size_t n) {
  // Testing ok_ first matters: a cursor built past the end has pos_ above the size, and the
  // subtraction would wrap round to a huge number.
  if (!ok_ || n > bytes_.size() - pos_) {
    ok_ = false;
    return {};
  }
  auto part = bytes_.subspan(pos_, n);
  pos_ += n;
  return part;
}

std::uint8_t Cursor::U8() {
  auto b = Take(1);
  return b.empty() ? 0 : b[0];
}

std::uint16_t Cursor::U16() {
  auto b = Take(2);
  return b.empty() ? 0 : static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::uint32_t Cursor::U32() {
  auto b = Take(4);
  if (b.empty()) return 0;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The low bit set means a second byte follows, and the shift drops that bit. 0x0A gives 5; 0x03
// 0x02 gives 0x0203 >> 1 = 257.
std::uint32_t Cursor::CompressedUShort() {
  std::uint32_t low = U8();
  if ((low & 1) == 0) return low >> 1;
  return (low | static_cast<std::uint32_t>(U8()) << 8) >> 1;
}

// Signed values are stored with a bias, half the range of each form. One byte covers -64 to 63, so
// 0x80 gives 64 - 64 = 0; two bytes cover -16384 to 16383.
std::int32_t Cursor::CompressedShort() {
  std::uint32_t low = U8();
  if ((low & 1) == 0) return static_cast<std::int32_t>(low >> 1) - 0x40;
  return static_cast<std::int32_t>((low | static_cast<std::uint32_t>(U8()) << 8) >> 1) - 0x4000;
}

std::uint32_t Cursor::CompressedULong() {
  std::uint32_t low = U16();
  if ((low & 1) == 0) return low >> 1;
  return (low | static_cast<std::uint32_t>(U16()) << 16) >> 1;
}

// The word 0x8002 gives 0x4001 - 0x4000 = 1. The four-byte form keeps 31 bits after the shift, so
// the result fits an int32 with the bias taken off.
std::int32_t Cursor::CompressedLong() {
  std::uint32_t low = U16();
  if ((low & 1) == 0) return static_cast<std::int32_t>(low >> 1) - 0x4000;
  return static_cast<std::int32_t>((low | static_cast<std::uint32_t>(U16()) << 16) >> 1) -
         0x40000000;
}

std::string Cursor::Stringz() {
  if (!ok_) return {};
  auto rest = bytes_.subspan(pos_);
  auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  if (nul == rest.end()) {
    ok_ = false;
    return {};
  }
  std::string text(rest.begin(), nul);
  pos_ += text.size() + 1;
  return text;
}

namespace {

// Western text: 0x80..0x9F differ from Latin-1.
constexpr char16_t kWesternHigh[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Three bytes are the longest form here, enough for codes up to 0xFFFF, which covers Latin-1 and
// the table above. 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

}  // namespace

// codePage_ changes only once iconv_open has succeeded, so after a failure codePage() and the
// conversion both stay at 1252.
CodePageText::CodePageText(int codePage) : codePage_(1252) {
  if (codePage == 1252 || codePage <= 0) return;
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  iconv_ = cd;
  codePage_ = codePage;
}

CodePageText::~CodePageText() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

// Although const, a call changes the state inside the shared iconv descriptor, so two threads must
// not use one object at the same time.
std::string CodePageText::operator()(std::string_view bytes) const {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes)
    if (c != 0) text += c;
  std::string out;
  if (!iconv_) {
    out.reserve(text.size());
    for (unsigned char c : text)
      AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kWesternHigh[c - 0x80] : c);
    return out;
  }
  auto cd = static_cast<iconv_t>(iconv_);
  // Puts the descriptor back in its initial state, so nothing left from an earlier text affects
  // this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = text.data();
  std::size_t inLeft = text.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    std::size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    // The output buffer was full. What it held is already appended and iconv has advanced `in`, so
    // the next round carries on from there.
    if (errno == E2BIG) continue;
    // A byte the page has no character for, or a character cut off at the end.
    out += kReplacement;
    // Stepping over one byte guarantees progress; the byte after it is then tried as the start of
    // a new character.
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

int CodePageOfCharset(unsigned charset) {
  switch (charset) {
    case 128: return 932;   // Japanese
    case 129: return 949;   // Korean
    case 134: return 936;   // simplified Chinese
    case 136: return 950;   // traditional Chinese
    case 161: return 1253;  // Greek
    case 162: return 1254;  // Turkish
    case 163: return 1258;  // Vietnamese
    case 177: return 1255;  // Hebrew
    case 178: return 1256;  // Arabic
    case 186: return 1257;  // Baltic
    case 204: return 1251;  // Cyrillic
    case 222: return 874;   // Thai
    case 238: return 1250;  // Central European
    default: return 0;      // Western, the default set, symbols: nothing said
  }
}

int CodePageOfLanguage(unsigned languageId) {
  // The low ten bits name the language, the bits above them its regional variant: 0x0419 gives
  // 0x19, hence 1251.
  const unsigned primary = languageId & 0x3FF;
  switch (primary) {
    case 0x19: case 0x22: case 0x23: case 0x02: case 0x2F: case 0x3F: case 0x40: case 0x44:
    case 0x50:
      return 1251;  // Russian, Ukrainian, Belarusian, Bulgarian, Macedonian, Kazakh, Kyrgyz, Tatar, Mongolian
    case 0x1A:  // Croatian, and Serbian and Bosnian in Cyrillic
      return (languageId >> 10) == 3 || (languageId >> 10) == 7 ? 1251 : 1250;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24:
      return 1250;  // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
    case 0x08: return 1253;  // Greek
    case 0x1F: case 0x2C: case 0x43: return 1254;  // Turkish, Azeri, Uzbek (Latin)
    case 0x25: case 0x26: case 0x27: return 1257;  // Estonian, Latvian, Lithuanian
    case 0x0D: return 1255;  // Hebrew
    case 0x01: case 0x20: case 0x29: return 1256;  // Arabic, Urdu, Farsi
    case 0x2A: return 1258;  // Vietnamese
    case 0x1E: return 874;   // Thai
    case 0x11: return 932;   // Japanese
    case 0x12: return 949;   // Korean
    // The primary language cannot tell the two Chinese scripts apart, so the whole ID decides:
    // 0x0404 gives 950, 0x0804 gives 936.
    case 0x04: return languageId == 0x0404 || languageId == 0x0C04 || languageId == 0x1404 ? 950 : 936;
    default: return 0;
  }
}

std::vector<std::uint8_t> Lz77Expand(std::span<const std::uint8_t> in, std::size_t limit,
                                     bool* damaged) {
  std::vector<std::uint8_t> out;
  // `limit` may be far larger than the input warrants, so the first allocation follows the input's
  // size and the vector grows if needed.
  out.reserve(std::min(limit, in.size() * 2));
  std::size_t i = 0;
  while (i < in.size() && out.size() < limit) {
    // Each flag byte governs the next eight items, lowest bit first: a clear bit is a literal
    // byte, a set bit a two-byte back reference.
    unsigned flags = in[i++];
    for (unsigned bit = 0; bit < 8 && i < in.size() && out.size() < limit; ++bit) {
      if ((flags & (1u << bit)) == 0) {
        out.push_back(in[i++]);
        continue;
      }
      if (in.size() - i < 2) return out;
      unsigned token = in[i] | in[i + 1] << 8;
      i += 2;
      // The low twelve bits hold the distance less 1, the top four the length less 3. Bytes 04 20
      // make 0x2004: go back 5, copy 5.
      std::size_t back = (token & 0x0FFF) + 1;
      std::size_t length = (token >> 12) + 3;
      if (back > out.size()) {
        if (damaged) *damaged = true;
        return out;
      }
      // Copying byte by byte lets a reference overlap its own output: with `back` 1 the last byte
      // is repeated. The source moves along because out.size() grows with each push.
      for (std::size_t n = 0; n < length && out.size() < limit; ++n)
        out.push_back(out[out.size() - back]);
    }
  }
  return out;
}

std::vector<std::uint8_t> RunLengthExpand(std::span<const std::uint8_t> in, std::size_t limit) {
  std::vector<std::uint8_t> out;
  out.reserve(std::min(limit, in.size() * 2));
  std::size_t i = 0;
  while (i < in.size() && out.size() < limit) {
    unsigned n = in[i++];
    // With the high bit set, the low seven bits count bytes to copy as they are; otherwise the
    // next byte is repeated n times. 0x83 copies three bytes, 0x05 0x41 writes 0x41 five times.
    if (n & 0x80) {
      std::size_t count = std::min<std::size_t>(n & 0x7F, in.size() - i);
      count = std::min(count, limit - out.size());
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                 in.begin() + static_cast<std::ptrdiff_t>(i + count));
      // Advances by the stated count even when the copy was clipped; landing beyond the input just
      // ends the loop.
      i += n & 0x7F;
    } else {
      if (i >= in.size()) break;
      std::uint8_t value = in[i++];
      out.insert(out.end(), std::min<std::size_t>(n, limit - out.size()), value);
    }
  }
  return out;
}

namespace {

constexpr std::size_t kFileHeaderSize = 9;
constexpr std::size_t kTreeHeaderSize = 38;

// One internal file's bytes, from its header at `offset`; empty when the header is outside.
bool InternalFileAt(std::span<const std::uint8_t> bytes, std::uint32_t offset,
                    std::span<const std::uint8_t>& content, bool& cut) {
  Cursor header(bytes, offset);
  header.U32();  // space reserved
  std::uint32_t used = header.U32();
  header.U8();  // flags
  if (!header.ok()) return false;
  std::size_t start = offset + kFileHeaderSize;
  // The nine header bytes were read successfully, so `start` is at most bytes.size() and the
  // subtraction cannot wrap. A stated size beyond the end is clipped and reported through `cut`.
  std::size_t size = std::min<std::size_t>(used, bytes.size() - start);
  cut = size < used;
  content = bytes.subspan(start, size);
  return true;
}

}  // namespace

InternalFiles ReadInternalFiles(std::span<const std::uint8_t> bytes,
                                std::vector<std::string>& problems) {
  InternalFiles files;
  Cursor header(bytes);
  std::uint32_t magic = header.U32();
  std::uint32_t directory = header.U32();
  if (!header.ok() || magic != kHelpMagic) {
    problems.push_back("This is not a help file of the legacy compiled format.");
    return files;
  }
  std::span<const std::uint8_t> tree;
  bool cut = false;
  if (!InternalFileAt(bytes, directory, tree, cut)) {
    problems.push_back("The help file's directory cannot be read.");
    return files;
  }
  if (cut) problems.push_back("The help file's directory is cut short.");
  // Gathered as flags so that each kind of damage is reported once, however many entries it
  // affects.
  bool missing = false, cutShort = false;
  bool whole = ForEachLeafEntry(tree, [&](Cursor& entry) {
    std::string name = entry.Stringz();
    std::uint32_t offset = entry.U32();
    if (!entry.ok()) return false;
    std::span<const std::uint8_t> content;
    bool fileCut = false;
    if (!InternalFileAt(bytes, offset, content, fileCut)) {
      missing = true;
      // The entry itself was read in full, so the walk can go on to the next one.
      return true;
    }
    cutShort = cutShort || fileCut;
    // When a name occurs twice, emplace keeps the first entry.
    files.emplace(std::move(name), content);
    return true;
  });
  if (!whole) problems.push_back("Some of the help file's directory cannot be read.");
  if (missing) problems.push_back("Some parts of the help file are missing.");
  if (cutShort) problems.push_back("Some parts of the help file are cut short.");
  return files;
}

bool ForEachLeafEntry(std::span<const std::uint8_t> tree,
                      const std::function<bool(Cursor&)>& entry) {
  Cursor header(tree);
  std::uint16_t magic = header.U16();
  header.U16();  // flags
  std::size_t pageSize = header.U16();
  header.Skip(16);  // the structure's description
  header.U16();     // must be zero
  header.U16();     // page splits
  int page = header.S16();
  header.U16();  // must be -1
  header.U16();  // pages in all
  int levels = header.S16();
  // A page needs at least the eight bytes of a leaf header; the test also keeps the division below
  // from dividing by zero.
  if (!header.ok() || magic != 0x293B || pageSize < 8) return false;
  std::size_t pages = (tree.size() - kTreeHeaderSize + pageSize - 1) / pageSize;
  auto pageBytes = [&](int n) {
    std::size_t start = kTreeHeaderSize + static_cast<std::size_t>(n) * pageSize;
    return tree.subspan(start, std::min(pageSize, tree.size() - start));
  };
  std::set<int> seen;
  // Besides checking the range, this marks the page as visited, so it must be called just once per
  // visit. The descent and the leaf chain share `seen`, which stops links that form a circle.
  auto valid = [&](int n) {
    return n >= 0 && static_cast<std::size_t>(n) < pages && seen.insert(n).second;
  };
  // The first leaf: the leftmost child of every index page down from the root.
  for (int level = 1; level < levels; ++level) {
    if (!valid(page)) return false;
    Cursor index(pageBytes(page));
    index.U16();  // free bytes
    index.U16();  // entries
    page = index.S16();
    if (!index.ok()) return false;
  }
  // A root of -1 with no index levels skips the loop and counts as a whole, empty tree.
  while (page != -1) {
    if (!valid(page)) return false;
    Cursor leaf(pageBytes(page));
    leaf.U16();  // free bytes
    int count = leaf.S16();
    leaf.S16();  // previous page
    int next = leaf.S16();
    if (!leaf.ok()) return false;
    // Entries vary in length, so the next one is found only by reading the current one. One
    // failure therefore ends the whole walk, and entries already passed on stay with the caller.
    for (int n = 0; n < count; ++n)
      if (!entry(leaf) || !leaf.ok()) return false;
    page = next;
  }
  return true;
}

}  // namespace vantera::helpfile::detail
