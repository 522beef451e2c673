/*
 * Builds the bytes of a Windows help file in memory from a HelpSource, so that tests have input
 * whose content they know. The small helpers append little-endian and variable-width numbers to a
 * byte vector, and the packers, B-tree, phrase, picture and topic code are built on them.
 * WriteLegacyHelp lays out the topics first, because the contents record, context tree, titles and
 * keywords all need the topic offsets which that layout yields. It collects the internal files in
 * a map by name, and FileSystem then joins them behind one header and adds a directory tree. The
 * version30 flag switches many of the structures to an older form, so a change to one form usually
 * has to be checked against the other.
 */
#include "helpfile/legacy_help_writer.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <numeric>

#include "helpfile/legacy_help.h"

namespace vantera::helpfile::testing {
namespace {

using Buf = std::vector<std::uint8_t>;

// Only the low eight bits are kept, so callers may pass a wider value and let it be cut.
void U8(Buf& b, unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
void U16(Buf& b, unsigned v) {
  U8(b, v & 0xFF);
  U8(b, v >> 8 & 0xFF);
}
void U32(Buf& b, std::uint32_t v) {
  U16(b, v & 0xFFFF);
  U16(b, v >> 16);
}
void Raw(Buf& b, const Buf& more) { b.insert(b.end(), more.begin(), more.end()); }
void Raw(Buf& b, const std::string& more) { b.insert(b.end(), more.begin(), more.end()); }
void Stringz(Buf& b, const std::string& s) {
  Raw(b, s);
  U8(b, 0);
}
// The lowest bit of the first byte tells a reader the width: clear for one byte, set for two. So 5
// becomes 0A, and 200 becomes 401, stored as 91 01. Values must stay below 0x8000, since the shift
// by one leaves 15 bits.
void CUShort(Buf& b, unsigned v) {
  if (v < 128)
    U8(b, v * 2);
  else
    U16(b, v * 2 + 1);
}
// Signed values are moved up by half the range before the width bit is added. So -1 is (-1 + 64) *
// 2 = 7E in one byte, and 100 is (100 + 0x4000) * 2 + 1 = 0x80C9 in two.
void CShort(Buf& b, int v) {
  if (v >= -64 && v < 64)
    U8(b, static_cast<unsigned>(v + 64) * 2);
  else
    U16(b, static_cast<unsigned>(v + 0x4000) * 2 + 1);
}
// The same width bit as in CUShort, but choosing between two and four bytes; the value must fit in
// 31 bits.
void CULong(Buf& b, std::uint32_t v) {
  if (v < 0x8000)
    U16(b, v * 2);
  else
    U32(b, v * 2 + 1);
}
// The signed form for two or four bytes: 4 becomes (4 + 0x4000) * 2 = 0x8008, stored as 08 80.
void CLong(Buf& b, std::int32_t v) {
  if (v >= -0x4000 && v < 0x4000)
    U16(b, static_cast<unsigned>(v + 0x4000) * 2);
  else
    U32(b, static_cast<std::uint32_t>(v + 0x40000000) * 2 + 1);
}

// A count byte below 0x80 repeats the byte after it; one with the top bit set is followed by that
// many literal bytes. So 5 5 5 7 8 becomes 03 05 82 07 08. Both counts stop at 127, which is what
// seven bits hold.
Buf RunLengthPack(const Buf& in) {
  Buf out;
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t run = 1;
    while (i + run < in.size() && run < 127 && in[i + run] == in[i]) ++run;
    // Two equal bytes stay among the literals, since a run takes two bytes anyway and would break
    // the literal stretch.
    if (run >= 3) {
      U8(out, static_cast<unsigned>(run));
      U8(out, in[i]);
      i += run;
      continue;
    }
    // The literal stretch ends where three equal bytes begin. No such triple starts at i, or the
    // branch above would have taken it, so j moves by at least one and the outer loop cannot
    // stall.
    std::size_t j = i;
    while (j < in.size() && j - i < 127 &&
           !(j + 2 < in.size() && in[j] == in[j + 1] && in[j] == in[j + 2]))
      ++j;
    U8(out, 0x80 | static_cast<unsigned>(j - i));
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
               in.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  return out;
}

// --- B-trees and the file system ---------------------------------------------------------

struct TreeEntry {
  Buf key;    // as an index page holds it
  Buf entry;  // as a leaf page holds it
};

// Entries must arrive in key order, because they are put into leaves as given and never sorted
// here. Leaves fill greedily, and a single index page is added when there is more than one leaf,
// so the tree has at most two levels. An entry has to fit in a page together with the 8-byte leaf
// header.
Buf BTree(std::vector<TreeEntry> entries, std::size_t pageSize, const std::string& structure,
          bool directory) {
  std::vector<Buf> leaves;
  std::vector<Buf> firstKeys;
  std::vector<int> counts;
  for (auto& e : entries) {
    if (leaves.empty() || 8 + leaves.back().size() + e.entry.size() > pageSize) {
      leaves.emplace_back();
      firstKeys.push_back(e.key);
      counts.push_back(0);
    }
    Raw(leaves.back(), e.entry);
    ++counts.back();
  }
  // An empty tree still gets one leaf with no entries, so the root number 0 refers to a real page.
  if (leaves.empty()) {
    leaves.emplace_back();
    counts.push_back(0);
  }
  int leafCount = static_cast<int>(leaves.size());
  bool index = leafCount > 1;
  Buf tree;
  U16(tree, 0x293B);
  U16(tree, directory ? 0x0402 : 0x0002);
  U16(tree, static_cast<unsigned>(pageSize));
  std::string described = structure;
  // The structure description is a fixed field of 16 bytes, padded with NULs.
  described.resize(16, '\0');
  Raw(tree, described);
  U16(tree, 0);
  U16(tree, 0);
  // Pages are numbered from 0 in the order written. The index page follows the leaves, so its
  // number equals the leaf count; with a single leaf, page 0 is itself the root.
  U16(tree, index ? static_cast<unsigned>(leafCount) : 0);  // the root
  U16(tree, 0xFFFF);
  U16(tree, static_cast<unsigned>(leafCount + (index ? 1 : 0)));
  U16(tree, index ? 2 : 1);
  U32(tree, static_cast<std::uint32_t>(entries.size()));
  for (int n = 0; n < leafCount; ++n) {
    Buf page;
    // A leaf opens with its unused byte count, its entry count and the numbers of its two
    // neighbours, with 0xFFFF at either end of the chain.
    U16(page, static_cast<unsigned>(pageSize - 8 - leaves[static_cast<std::size_t>(n)].size()));
    U16(page, static_cast<unsigned>(counts[static_cast<std::size_t>(n)]));
    U16(page, n == 0 ? 0xFFFF : static_cast<unsigned>(n - 1));
    U16(page, n + 1 == leafCount ? 0xFFFF : static_cast<unsigned>(n + 1));
    Raw(page, leaves[static_cast<std::size_t>(n)]);
    page.resize(pageSize, 0);
    Raw(tree, page);
  }
  if (index) {
    Buf page;
    Buf body;
    // The first leaf has no key here: its number goes into the page header, and keys below the
    // first one listed lead to it. With three leaves the page holds two keys, followed by page
    // numbers 1 and 2.
    for (int n = 1; n < leafCount; ++n) {
      Raw(body, firstKeys[static_cast<std::size_t>(n)]);
      U16(body, static_cast<unsigned>(n));
    }
    // There is no third level to fall back on, so too many leaves for one index page stop the
    // writer here.
    assert(6 + body.size() <= pageSize);
    U16(page, static_cast<unsigned>(pageSize - 6 - body.size()));
    U16(page, static_cast<unsigned>(leafCount - 1));
    U16(page, 0);  // the first leaf
    Raw(page, body);
    page.resize(pageSize, 0);
    Raw(tree, page);
  }
  return tree;
}

// Each internal file is stored behind nine bytes: the space it takes with those nine, its used
// size and a flag byte. The map hands over the names sorted, which is the order BTree needs for
// the directory.
Buf FileSystem(const std::map<std::string, Buf>& files) {
  // Sixteen bytes are reserved for the header, which can only be filled in at the end, when the
  // directory's place and the total size are known. Offsets taken meanwhile already count them.
  Buf out(16, 0);
  std::vector<TreeEntry> directory;
  for (const auto& [name, content] : files) {
    std::uint32_t at = static_cast<std::uint32_t>(out.size());
    U32(out, static_cast<std::uint32_t>(content.size() + 9));
    U32(out, static_cast<std::uint32_t>(content.size()));
    U8(out, 4);
    Raw(out, content);
    TreeEntry e;
    Stringz(e.key, name);
    e.entry = e.key;
    U32(e.entry, at);
    directory.push_back(std::move(e));
  }
  Buf tree = BTree(std::move(directory), 1024, "z4", true);
  std::uint32_t at = static_cast<std::uint32_t>(out.size());
  U32(out, static_cast<std::uint32_t>(tree.size() + 9));
  U32(out, static_cast<std::uint32_t>(tree.size()));
  U8(out, 4);
  Raw(out, tree);
  Buf header;
  U32(header, 0x00035F3F);
  U32(header, at);
  U32(header, 0xFFFFFFFF);
  U32(header, static_cast<std::uint32_t>(out.size()));
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

// --- Phrases -----------------------------------------------------------------------------

// The longest phrase that starts at `at`, or -1.
int PhraseAt(const std::vector<std::string>& phrases, const std::string& text, std::size_t at) {
  // Among phrases of equal length the first one wins. At the end of the text compare sees only
  // what is left, so a phrase that would run past it does not match.
  int best = -1;
  for (std::size_t n = 0; n < phrases.size(); ++n)
    if (!phrases[n].empty() && text.compare(at, phrases[n].size(), phrases[n]) == 0 &&
        (best < 0 || phrases[n].size() > phrases[static_cast<std::size_t>(best)].size()))
      best = static_cast<int>(n);
  return best;
}

// A phrase becomes two bytes, the first at least 1, and its number is doubled to leave room for a
// flag that swallows one following space. Phrase 300 with a space after it is 601, written as 601
// / 256 + 1 = 3 and then 89.
Buf PackWithTable(const std::string& text, const std::vector<std::string>& phrases) {
  Buf out;
  for (std::size_t i = 0; i < text.size();) {
    int phrase = PhraseAt(phrases, text, i);
    if (phrase < 0) {
      unsigned char c = static_cast<unsigned char>(text[i++]);
      // First bytes 1 to 15 introduce a phrase, so such characters cannot appear as literals. The
      // first byte stays within that range as long as there are no more than 1920 phrases.
      assert(c == 0 || c > 15);
      U8(out, c);
      continue;
    }
    i += phrases[static_cast<std::size_t>(phrase)].size();
    unsigned number = static_cast<unsigned>(phrase) * 2;
    if (i < text.size() && text[i] == ' ') {
      ++number;
      ++i;
    }
    U8(out, number / 256 + 1);
    U8(out, number % 256);
  }
  return out;
}

// The low bits of a code byte give its kind: 0 for a phrase below 128, 01 for a later phrase with
// a second byte, 011 for a literal stretch, 0111 for spaces and 1111 for NULs. A phrase is tried
// first, so one that starts with a space is preferred to a run of spaces.
Buf PackWithIndex(const std::string& text, const std::vector<std::string>& phrases) {
  Buf out;
  std::string literal;
  // Literals gather until something else is due, and must be written before it to keep the text in
  // order. One code covers at most 32 characters, as its length less one has five bits.
  auto flush = [&] {
    for (std::size_t at = 0; at < literal.size(); at += 32) {
      std::size_t n = std::min<std::size_t>(32, literal.size() - at);
      U8(out, static_cast<unsigned>((n - 1) * 8 + 3));
      Raw(out, literal.substr(at, n));
    }
    literal.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    int phrase = PhraseAt(phrases, text, i);
    if (phrase >= 0) {
      flush();
      unsigned n = static_cast<unsigned>(phrase);
      if (n < 128) {
        U8(out, n * 2);
      } else {
        // Phrase 500 is 372 past the short range, which gives 372 / 256 * 4 + 1 = 5 and then 116.
        U8(out, (n - 128) / 256 * 4 + 1);
        U8(out, (n - 128) % 256);
      }
      i += phrases[static_cast<std::size_t>(phrase)].size();
    } else if (text[i] == ' ' || text[i] == '\0') {
      flush();
      char c = text[i];
      std::size_t run = 0;
      while (i < text.size() && text[i] == c && run < 16) ++i, ++run;
      // The run length less one sits in the top four bits, hence the limit of 16. Three NULs
      // become 2 * 16 + 15 = 47.
      U8(out, static_cast<unsigned>((run - 1) * 16 + (c == ' ' ? 7 : 15)));
    } else {
      literal += text[i++];
    }
  }
  flush();
  return out;
}

Buf PhraseTable(const std::vector<std::string>& phrases, bool version30) {
  Buf out;
  std::string chars;
  std::vector<unsigned> offsets;
  // Offsets count from the start of the offset table itself, which holds one entry more than there
  // are phrases; the extra one marks the end of the last phrase. For "ab" and "cde" the offsets
  // are 6, 8 and 11.
  unsigned base = static_cast<unsigned>(2 * (phrases.size() + 1));
  for (const auto& p : phrases) {
    offsets.push_back(base + static_cast<unsigned>(chars.size()));
    chars += p;
  }
  offsets.push_back(base + static_cast<unsigned>(chars.size()));
  U16(out, static_cast<unsigned>(phrases.size()));
  U16(out, 0x0100);
  // The size is that of the unpacked characters and is written only in the form that packs them.
  if (!version30) U32(out, static_cast<std::uint32_t>(chars.size()));
  for (unsigned o : offsets) U16(out, o);
  Buf raw(chars.begin(), chars.end());
  Raw(out, version30 ? raw : Lz77Pack(raw));
  return out;
}

// Phrase lengths are stored as bit codes rather than offsets: the length less one is split at
// kBits, with the upper part as that many set bits and a clear bit, and the lower part as plain
// bits, lowest first. A length of 11 with kBits 2 gives 10, so 1 1 0 and then 0 1. A phrase must
// not be empty, because the length less one would wrap round.
void PhraseIndex(const std::vector<std::string>& phrases, bool pack, int kBits, Buf& index, Buf& image) {
  Buf bits;
  std::size_t bit = 0;
  // Bits fill each byte from the lowest up; the code above for length 11 makes the byte 0x13.
  auto put = [&](bool set) {
    if (bit % 8 == 0) bits.push_back(0);
    if (set) bits.back() |= static_cast<std::uint8_t>(1u << (bit % 8));
    ++bit;
  };
  std::string chars;
  for (const auto& p : phrases) {
    chars += p;
    std::size_t rest = p.size() - 1;
    for (std::size_t q = rest >> kBits; q > 0; --q) put(true);
    put(false);
    for (int b = 0; b < kBits; ++b) put(rest >> b & 1);
  }
  // The bit codes are padded to a multiple of four bytes, then extended by four zero bytes for
  // every 32 phrases or part of 32. The size written below includes this extension.
  bits.resize((bits.size() + 3) / 4 * 4 + (phrases.size() + 31) / 32 * 4, 0);
  Buf raw(chars.begin(), chars.end());
  image = pack ? Lz77Pack(raw) : raw;
  U32(index, 1);
  U32(index, static_cast<std::uint32_t>(phrases.size()));
  U32(index, static_cast<std::uint32_t>(bits.size()));
  U32(index, static_cast<std::uint32_t>(raw.size()));
  U32(index, static_cast<std::uint32_t>(image.size()));
  U32(index, 0);
  U16(index, static_cast<unsigned>(kBits));
  U16(index, 0x4A00);
  Raw(index, bits);
}

// --- Pictures ----------------------------------------------------------------------------

// One picture of a set: its header and its packed rows.
// A metafile picture: its kind, packing, mapping mode, size in hundredths of a millimetre,
// the sizes and place of its records (a header of their own and an end record).
Buf Metafile(const WriterBitmap& bm) {
  // An 18-byte Windows metafile header followed by the 6-byte end record. The header gives the
  // total as 12 words, which are these 24 bytes, so adding a record means changing that number
  // too.
  Buf records = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  Buf p;
  U8(p, 8);
  U8(p, 0);
  CUShort(p, 8);
  U16(p, static_cast<unsigned>(bm.width));
  U16(p, static_cast<unsigned>(bm.height));
  CULong(p, static_cast<std::uint32_t>(records.size()));
  CULong(p, static_cast<std::uint32_t>(records.size()));
  CULong(p, 0);
  // The offset counts from the start of this picture, and the 8 covers the two 32-bit fields about
  // to be written.
  const std::uint32_t dataAt = static_cast<std::uint32_t>(p.size() + 8);
  U32(p, dataAt);
  U32(p, 0);
  Raw(p, records);
  return p;
}

Buf Picture(const WriterBitmap& bm) {
  if (bm.metafile) return Metafile(bm);
  std::size_t rowBits = static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.bitCount);
  // Device-dependent rows are padded to 16 bits and the others to 32. A row of 10 pixels at 4 bits
  // takes 40 bits, so 6 bytes in the first case and 8 in the second.
  std::size_t stride = bm.device ? (rowBits + 15) / 16 * 2 : (rowBits + 31) / 32 * 4;
  Buf data(stride * static_cast<std::size_t>(bm.height), 0);
  for (int y = 0; y < bm.height; ++y) {
    // The values come top row first. A device-independent bitmap is stored bottom row first, so
    // its rows are turned over here.
    std::size_t row = static_cast<std::size_t>(bm.device ? y : bm.height - 1 - y) * stride;
    for (int x = 0; x < bm.width; ++x) {
      std::uint32_t v = bm.values[static_cast<std::size_t>(y * bm.width + x)];
      std::uint8_t* p = data.data() + row;
      switch (bm.bitCount) {
        case 24:
          p[3 * x] = v & 0xFF;
          p[3 * x + 1] = v >> 8 & 0xFF;
          p[3 * x + 2] = v >> 16 & 0xFF;
          break;
        case 8:
          p[x] = static_cast<std::uint8_t>(v);
          break;
        case 4:
          // The left pixel of a pair takes the upper half of the byte. Values must be below 16, or
          // an odd pixel would spill into its neighbour.
          p[x / 2] |= static_cast<std::uint8_t>(x % 2 ? v : v << 4);
          break;
        default:
          p[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
      }
    }
  }
  // Dropping leftOff bytes from the end gives a picture with less data than its size calls for;
  // the limit keeps the subtraction from wrapping when leftOff exceeds the data.
  data.resize(data.size() - std::min(data.size(), bm.leftOff));
  // Packing 3 applies the run-length step first and LZ77 to its result, so unpacking has to go the
  // other way round. A packing outside 1 to 3 leaves the data as it is.
  Buf packed = bm.packing == 1   ? RunLengthPack(data)
               : bm.packing == 2 ? Lz77Pack(data)
               : bm.packing == 3 ? Lz77Pack(RunLengthPack(data))
                                 : data;
  Buf head;
  U8(head, bm.device ? 5 : 6);
  U8(head, static_cast<unsigned>(bm.packing));
  CULong(head, static_cast<std::uint32_t>(bm.dpi));
  CULong(head, static_cast<std::uint32_t>(bm.dpi));
  CUShort(head, 1);
  CUShort(head, static_cast<unsigned>(bm.bitCount));
  CULong(head, static_cast<std::uint32_t>(bm.width));
  CULong(head, static_cast<std::uint32_t>(bm.height));
  CULong(head, bm.device ? 0 : static_cast<std::uint32_t>(bm.palette.size()));
  CULong(head, 0);
  CULong(head, static_cast<std::uint32_t>(packed.size()));
  CULong(head, 0);
  std::size_t paletteSize = bm.device ? 0 : bm.palette.size() * 4;
  // This has to come after the variable-width fields, since their length depends on their values.
  // The offset counts from the picture's start, past the two 32-bit fields and the palette.
  U32(head, static_cast<std::uint32_t>(head.size() + 8 + paletteSize));
  U32(head, 0);
  if (!bm.device)
    for (std::uint32_t c : bm.palette) U32(head, c);  // blue, green, red, unused
  Raw(head, packed);
  return head;
}

// A picture set: the other resolutions first, then the picture itself.
Buf PictureSet(const WriterBitmap& bm) {
  std::vector<Buf> pictures;
  for (const auto& other : bm.resolutions) pictures.push_back(Picture(other));
  pictures.push_back(Picture(bm));
  Buf set;
  U16(set, 0x506C);
  U16(set, static_cast<unsigned>(pictures.size()));
  // Offsets count from the start of the set, past its four bytes and the offset list, so a lone
  // picture begins at 8.
  std::uint32_t at = static_cast<std::uint32_t>(4 + 4 * pictures.size());
  for (const auto& p : pictures) {
    U32(set, at);
    at += static_cast<std::uint32_t>(p.size());
  }
  for (const auto& p : pictures) Raw(set, p);
  return set;
}

// --- Topics ------------------------------------------------------------------------------

// The format's LZ77 with no reference: eight literals after each flag byte.
Buf LiteralPack(const Buf& in) {
  Buf out;
  for (std::size_t i = 0; i < in.size(); i += 8) {
    out.push_back(0);
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
               in.begin() + static_cast<std::ptrdiff_t>(std::min(i + 8, in.size())));
  }
  return out;
}

// One record of the topic stream before its 21-byte header is added. Only data1 and stored reach
// the file; data2 is kept because its unpacked length goes into the record header and into the
// topic offsets.
struct TopicRecord {
  std::uint8_t type;
  Buf data1;
  std::string data2;  // unpacked
  Buf stored;         // as written
};

// Lays the topics out as one stream of records cut into blocks. Two kinds of address come out of
// it: a position locates a record's bytes, while an offset counts the text characters before a
// topic within its block. The source is held by reference and must outlive the writer.
class TopicWriter {
 public:
  explicit TopicWriter(const HelpSource& source) : source_(source) {
    // A block holds its 12-byte header and then records, which run on into the next
    // block. Every block but the last is full: a packed one holds what fills it exactly
    // when packed as literals only, since a reader unpacks all of a block's bytes.
    if (source.version30) {
      blockSize_ = 2048;
      chunk_ = 2048 - 12;
      span_ = 2048;
    } else if (source.packed) {
      blockSize_ = source.smallBlocks ? 2048 : 4096;
      // Literal packing adds one flag byte for every eight bytes or part of eight. 3630 bytes
      // become 3630 + 454 = 4084, which is 4096 - 12, and 1809 become 1809 + 227 = 2036, which is
      // 2048 - 12.
      chunk_ = source.smallBlocks ? 1809 : 3630;
      span_ = 0x4000;
    } else {
      blockSize_ = 4096;
      chunk_ = 4096 - 12;
      span_ = 0x4000;
    }
    // All offsets read as 0 during the first pass. The second pass gives the same layout because
    // offsets are written in fixed 32-bit fields, so filling them in changes no record's size. The
    // extra entry is never written and stays 0.
    offsets_.assign(source.topics.size() + 1, 0);
    Build();  // once to learn where everything goes, once with the places in
    Build();
  }

  std::uint32_t TopicOffset(int topic) const { return offsets_[static_cast<std::size_t>(topic)]; }
  std::uint32_t TopicPosition(int topic) const {
    return positions_[static_cast<std::size_t>(topic)];
  }

  Buf File() const {
    Buf out;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      Buf block;
      // A block's header names the last record that starts before it, the first record that starts
      // in it and the last topic header before it. The first block has nothing before it and uses
      // fixed values.
      U32(block, b == 0 ? 0xFFFFFFFF : lastBefore_[b]);
      U32(block, firstOfBlock_[b]);
      U32(block, b == 0 ? 0 : lastHeaderBefore_[b]);
      Buf body = source_.packed && !source_.version30 ? LiteralPack(blocks_[b]) : blocks_[b];
      assert(body.size() <= blockSize_ - 12);
      // A block that is not full would shift the data after it, since positions are worked out
      // from chunk_ alone.
      assert(b + 1 == blocks_.size() || body.size() == blockSize_ - 12);
      Raw(block, body);
      if (b + 1 < blocks_.size()) block.resize(blockSize_, 0);
      Raw(out, block);
    }
    return out;
  }

 private:
  // The first 16 entries of the |TOMAP file do not belong to topics in order, so topic 0 is entry
  // 16. WriteLegacyHelp writes that table to match.
  int NumberOf(int topic) const { return 16 + topic; }

  int TopicNamed(const std::string& context) const {
    for (std::size_t t = 0; t < source_.topics.size(); ++t)
      for (const auto& c : source_.topics[t].contexts)
        if (c == context) return static_cast<int>(t);
    return -1;
  }

  // Topics outside the browse sequence are skipped: if 0 and 2 are browsed and 1 is not, the
  // neighbour after 0 is 2. Running off either end gives 0xFFFFFFFF.
  std::uint32_t BrowseNeighbour(std::size_t topic, int step) const {
    if (!source_.topics[topic].browsed) return 0xFFFFFFFF;
    for (long t = static_cast<long>(topic) + step;
         t >= 0 && t < static_cast<long>(source_.topics.size()); t += step)
      if (source_.topics[static_cast<std::size_t>(t)].browsed)
        return source_.version30 ? static_cast<std::uint32_t>(NumberOf(static_cast<int>(t)))
                               : offsets_[static_cast<std::size_t>(t)];
    return 0xFFFFFFFF;
  }

  void Store(TopicRecord& r) {
    if (source_.phrasing == WriterPhrases::None) {
      r.stored.assign(r.data2.begin(), r.data2.end());
      return;
    }
    Buf packed = source_.phrasing == WriterPhrases::Table ? PackWithTable(r.data2, source_.phrases)
                                                        : PackWithIndex(r.data2, source_.phrases);
    // No flag records whether the text was packed; the only sign is a stored length below the
    // unpacked one. Packed text of equal length would therefore be taken for plain text, so it has
    // to be strictly shorter.
    if (packed.size() < r.data2.size())
      r.stored = packed;
    else
      r.stored.assign(r.data2.begin(), r.data2.end());
  }

  TopicRecord Header(std::size_t topic) {
    TopicRecord r{2, {}, {}, {}};
    U32(r.data1, 0);
    if (source_.version30) {
      U32(r.data1, BrowseNeighbour(topic, -1));
      U32(r.data1, BrowseNeighbour(topic, 1));
    } else {
      U32(r.data1, BrowseNeighbour(topic, -1));
      U32(r.data1, BrowseNeighbour(topic, 1));
      U32(r.data1, static_cast<std::uint32_t>(topic));
      U32(r.data1, 0xFFFFFFFF);
      U32(r.data1, 0);
      U32(r.data1, 0);
    }
    r.data2 = source_.topics[topic].title + '\0';
    Store(r);
    return r;
  }

  // One paragraph's format and commands into `data1`, its strings onto `data2`.
  void Cell(const WriterParagraph& p, Buf& data1, std::string& data2) {
    Buf commands;
    std::string pending;
    auto command = [&](const Buf& bytes) {
      data2 += pending;
      data2 += '\0';
      pending.clear();
      Raw(commands, bytes);
    };
    for (const auto& piece : p.pieces) {
      if (piece.font >= 0) {
        Buf c{0x80};
        U16(c, static_cast<unsigned>(piece.font));
        command(c);
      }
      if (!piece.macro.empty()) {
        Buf c{0xC8};
        // The macro's length counts its text and the NUL after it.
        U16(c, static_cast<unsigned>(piece.macro.size() + 1));
        Raw(c, piece.macro);
        U8(c, 0);
        command(c);
      }
      if (!piece.otherFile.empty()) {
        Buf target;
        U8(target, 4);
        U32(target, ContextHash(piece.target));
        Stringz(target, piece.otherFile);
        Buf c{0xEE};
        U16(c, static_cast<unsigned>(target.size()));
        Raw(c, target);
        command(c);
      }
      bool popup = piece.link == WriterLink::Popup;
      if (piece.link != WriterLink::None && piece.otherFile.empty()) {
        Buf c;
        // A topic given by index takes precedence over a name. The older form has no hashes, so
        // there a name is looked up at once, and 0xFFFF stands for one that is not found.
        int topic = piece.targetTopic >= 0 ? piece.targetTopic : TopicNamed(piece.target);
        if (source_.version30) {
          U8(c, popup ? 0xE0 : 0xE1);
          U32(c, topic >= 0 ? static_cast<std::uint32_t>(NumberOf(topic)) : 0xFFFF);
        } else if (piece.targetTopic >= 0) {
          U8(c, popup ? 0xE0 : 0xE1);
          U32(c, offsets_[static_cast<std::size_t>(piece.targetTopic)]);
        } else {
          // The hash is written without checking that a topic has this context, so a link to a
          // missing target can be produced.
          U8(c, popup ? 0xE2 : 0xE3);
          U32(c, ContextHash(piece.target));
        }
        command(c);
      }
      if (piece.picture >= 0) {
        Buf c{0x86};
        if (piece.embedded) {
          Buf set = PictureSet(source_.bitmaps[static_cast<std::size_t>(piece.picture)]);
          U8(c, 0x22);
          // The length counts the 16-bit word and the set, but not the single byte that CUShort
          // writes between them.
          CLong(c, static_cast<std::int32_t>(set.size() + 2));
          CUShort(c, 0);
          U16(c, 1);
          Raw(c, set);
        } else {
          U8(c, 3);
          CLong(c, 4);
          U16(c, 0);
          // This number picks the separate picture file that WriteLegacyHelp names with the same
          // index.
          U16(c, static_cast<unsigned>(piece.picture));
        }
        command(c);
      } else {
        // A tab is a command of its own, not a character of the text.
        for (std::size_t from = 0;;) {
          // When no tab is left, the length passed to substr is far too large and is cut to the
          // end of the text, so the rest is taken before the loop ends.
          std::size_t tab = piece.text.find('\t', from);
          pending += piece.text.substr(from, tab - from);
          if (tab == std::string::npos) break;
          command({0x83});
          from = tab + 1;
        }
      }
      if (piece.link != WriterLink::None || !piece.macro.empty()) command({0x89});
      if (piece.lineBreak) command({0x81});
    }
    command({0x82});
    command({0xFF});
    U8(data1, 0);
    U8(data1, 0x80);
    U16(data1, 0);
    bool centre = p.align == WriterAlign::Centre;
    // Each bit announces a field that follows, so a zero indent or spacing sets no bit and writes
    // nothing. The fields below must keep this order, as nothing else identifies them.
    unsigned bits = (p.spaceBefore ? 0x02 : 0) | (p.spaceAfter ? 0x04 : 0) |
                    (p.leftIndent ? 0x10 : 0) | (p.rightIndent ? 0x20 : 0) |
                    (p.firstIndent ? 0x40 : 0) | (p.align == WriterAlign::Right ? 0x400 : 0) |
                    (centre ? 0x800 | 0x100 | 0x200 : 0);
    U16(data1, bits);
    if (p.spaceBefore) CShort(data1, p.spaceBefore);
    if (p.spaceAfter) CShort(data1, p.spaceAfter);
    if (p.leftIndent) CShort(data1, p.leftIndent);
    if (p.rightIndent) CShort(data1, p.rightIndent);
    if (p.firstIndent) CShort(data1, p.firstIndent);
    if (centre) {
      U8(data1, 0x01);  // a box
      U16(data1, 1);
      CShort(data1, 1);  // one tab stop, centred
      CUShort(data1, 720 | 0x4000);
      CUShort(data1, 2);
    }
    Raw(data1, commands);
  }

  TopicRecord Text(const WriterParagraph& p) {
    TopicRecord r{static_cast<std::uint8_t>(source_.version30 ? 1 : 0x20), {}, {}, {}};
    // The paragraph goes into a buffer of its own because the sizes in front of it are known only
    // once Cell has filled data2.
    Buf body;
    Cell(p, body, r.data2);
    Prefix(r, {});
    Raw(r.data1, body);
    Store(r);
    return r;
  }

  // A table: its columns, then each cell as a paragraph, after the column it is in.
  TopicRecord Table(const std::vector<WriterParagraph>& cells) {
    TopicRecord r{0x23, {}, {}, {}};
    Buf body;
    for (std::size_t n = 0; n < cells.size(); ++n) {
      U16(body, static_cast<unsigned>(n));
      U16(body, 0);
      U8(body, 0);
      Cell(cells[n], body, r.data2);
    }
    U16(body, 0xFFFF);
    Buf columns;
    U8(columns, static_cast<unsigned>(cells.size()));
    U8(columns, 0);  // variable widths: a least width first
    U16(columns, 100);
    for (std::size_t n = 0; n < cells.size(); ++n) {
      U16(columns, 10);
      // Gap and width share 32767 evenly: two columns get 16383 each, that is 10 and 16373.
      U16(columns, 32767 / static_cast<unsigned>(cells.size()) - 10);
    }
    Prefix(r, columns);
    Raw(r.data1, body);
    Store(r);
    return r;
  }

  // The sizes that open a text or table record.
  void Prefix(TopicRecord& r, const Buf& columns) {
    // CUShort has room for 15 bits, so longer text could not be given its length.
    assert(r.data2.size() < 0x8000);
    CLong(r.data1, static_cast<std::int32_t>(r.data2.size()));
    if (!source_.version30) CUShort(r.data1, static_cast<unsigned>(r.data2.size()));
    Raw(r.data1, columns);
  }

  // Makes the records, places them in one unbroken stream, then writes them into blocks while
  // noting positions and offsets. It resets the block data it fills, so it can run again; only
  // offsets_ carries over from one pass to the next.
  void Build() {
    std::vector<TopicRecord> records;
    std::vector<int> headerOf;  // the topic of each header record, -1 for text
    for (std::size_t t = 0; t < source_.topics.size(); ++t) {
      records.push_back(Header(t));
      headerOf.push_back(static_cast<int>(t));
      for (const auto& p : source_.topics[t].paragraphs) {
        records.push_back(Text(p));
        headerOf.push_back(-1);
      }
      if (!source_.topics[t].table.empty() && !source_.version30) {
        records.push_back(Table(source_.topics[t].table));
        headerOf.push_back(-1);
      }
    }
    // The stream ends with a header record that has no topic. Its data1 has the same 12 or 28
    // bytes that Header writes.
    records.push_back(TopicRecord{2, Buf(source_.version30 ? 12 : 28, 0), {}, {}});  // the end
    headerOf.push_back(-1);

    // Where each record goes: one after another, over block ends.
    std::vector<std::size_t> at;
    std::size_t logical = 0;
    for (const auto& r : records) {
      at.push_back(logical);
      // The 21 bytes are the record header: five 32-bit numbers and the type byte.
      logical += 21 + r.data1.size() + r.stored.size();
    }
    // A record's position: its block's number times the span, plus its place in the block
    // counted from the block's start, header included.
    auto position = [&](std::size_t l) -> std::uint32_t {
      // With blocks of 3630 bytes and a span of 0x4000, stream byte 4000 lies 370 into block 1, so
      // its position is 16384 + 370 + 12 = 16766.
      return static_cast<std::uint32_t>(l / chunk_ * span_ + l % chunk_ + 12);
    };
    // A stream that ends exactly on a block boundary gets one block too many here; it stays empty
    // and is removed at the end.
    blocks_.assign(logical / chunk_ + 1, {});
    firstOfBlock_.assign(blocks_.size(), 0xFFFFFFFF);
    lastBefore_.assign(blocks_.size(), 0xFFFFFFFF);
    lastHeaderBefore_.assign(blocks_.size(), 0);
    positions_.assign(source_.topics.size(), 0);
    std::size_t currentBlock = SIZE_MAX;
    std::uint32_t characters = 0;
    for (std::size_t n = 0; n < records.size(); ++n) {
      const auto& r = records[n];
      std::size_t block = at[n] / chunk_;
      if (block != currentBlock) {
        currentBlock = block;
        characters = 0;
      }
      std::uint32_t here = position(at[n]);
      // Only the first record to start in a block counts. A block filled by the middle of a long
      // record keeps 0xFFFFFFFF.
      if (firstOfBlock_[block] == 0xFFFFFFFF) firstOfBlock_[block] = here;
      // Later records overwrite these entries, so each block ends up with the nearest record, and
      // the nearest header, that starts before it.
      for (std::size_t later = block + 1; later < blocks_.size(); ++later) {
        lastBefore_[later] = here;
        if (r.type == 2) lastHeaderBefore_[later] = here;
      }
      if (headerOf[n] >= 0) {
        // A topic in block 2 with 100 characters of text before it there gets 2 * 0x8000 + 100 =
        // 65636. Text counts unpacked and towards the block its record starts in; titles do not
        // count.
        offsets_[static_cast<std::size_t>(headerOf[n])] =
            static_cast<std::uint32_t>(block) * 0x8000 + characters;
        positions_[static_cast<std::size_t>(headerOf[n])] = here;
      }
      if (r.type != 2) characters += static_cast<std::uint32_t>(r.data2.size());
      bool last = n + 1 == records.size();
      std::uint32_t next = last ? 0xFFFFFFFF : position(at[n + 1]);
      std::uint32_t previous = n == 0 ? 0xFFFFFFFF : position(at[n - 1]);
      // The older form links records by distance rather than by position, and 0 marks either end.
      if (source_.version30) {
        next = last ? 0 : next - here;
        previous = n == 0 ? 0 : here - previous;
      }
      Buf bytes;
      std::uint32_t size = static_cast<std::uint32_t>(21 + r.data1.size() + r.stored.size());
      U32(bytes, size);
      U32(bytes, static_cast<std::uint32_t>(r.data2.size()));
      U32(bytes, previous);
      U32(bytes, next);
      U32(bytes, static_cast<std::uint32_t>(21 + r.data1.size()));
      U8(bytes, r.type);
      Raw(bytes, r.data1);
      Raw(bytes, r.stored);
      // Copying byte by byte lets a record cross a block end at any point, even inside its own
      // header.
      for (std::size_t i = 0, l = at[n]; i < bytes.size(); ++i, ++l) {
        Buf& target = blocks_[l / chunk_];
        if (target.size() < l % chunk_ + 1) target.resize(l % chunk_ + 1, 0);
        target[l % chunk_] = bytes[i];
      }
    }
    while (blocks_.size() > 1 && blocks_.back().empty()) blocks_.pop_back();
  }

  const HelpSource& source_;
  // The size of a block in the file with its header, the unpacked record bytes it holds, and the
  // distance in positions from one block to the next.
  std::size_t blockSize_, chunk_, span_;
  std::vector<std::uint32_t> offsets_, positions_;
  std::vector<Buf> blocks_;
  std::vector<std::uint32_t> firstOfBlock_, lastBefore_, lastHeaderBefore_;
};

}  // namespace

// Each flag byte covers up to eight items, lowest bit first: a set bit means a 16-bit reference, a
// clear one a literal. For "abcabcabc" the result is 08, the three letters, then 02 30, a copy of
// 6 bytes from 3 back. A copy may overlap the bytes it is producing.
std::vector<std::uint8_t> Lz77Pack(const std::vector<std::uint8_t>& in) {
  Buf out;
  // For each hash of three bytes, head holds the latest position and chain leads from a position
  // to the one before it with the same hash. Different bytes can share a hash, so matches are
  // always compared in full.
  std::vector<long> head(1 << 12, -1), chain(in.size(), -1);
  auto key = [&](std::size_t i) {
    return (in[i] * 33u * 33u + in[i + 1] * 33u + in[i + 2]) & 0xFFF;
  };
  std::size_t i = 0;
  auto remember = [&](std::size_t p) {
    if (p + 2 < in.size()) {
      chain[p] = head[key(p)];
      head[key(p)] = static_cast<long>(p);
    }
  };
  while (i < in.size()) {
    // The flag byte is kept by index, because a pointer would not survive the growth of out.
    std::size_t flagAt = out.size();
    out.push_back(0);
    for (int bit = 0; bit < 8 && i < in.size(); ++bit) {
      std::size_t bestLength = 0, bestBack = 0;
      if (i + 2 < in.size()) {
        int steps = 0;
        // The distance less one has 12 bits, hence the limit of 4096. Following at most 64
        // candidates bounds the time on repetitive input, at the price of missing a longer match
        // now and then.
        for (long p = head[key(i)]; p >= 0 && i - static_cast<std::size_t>(p) <= 4096 && steps < 64;
             p = chain[static_cast<std::size_t>(p)], ++steps) {
          std::size_t length = 0;
          while (length < 18 && i + length < in.size() &&
                 in[static_cast<std::size_t>(p) + length] == in[i + length])
            ++length;
          if (length > bestLength) {
            bestLength = length;
            bestBack = i - static_cast<std::size_t>(p);
          }
        }
      }
      if (bestLength >= 3) {
        out[flagAt] |= static_cast<std::uint8_t>(1u << bit);
        // Four bits hold the length less 3, so copies run from 3 to 18 bytes.
        U16(out, static_cast<unsigned>((bestLength - 3) << 12 | (bestBack - 1)));
        // The positions inside a copy are entered as well, so later matches may start in the
        // middle of it.
        for (std::size_t n = 0; n < bestLength; ++n) remember(i + n);
        i += bestLength;
      } else {
        out.push_back(in[i]);
        remember(i);
        ++i;
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> WriteLegacyHelp(const HelpSource& source) {
  std::map<std::string, Buf> files;
  TopicWriter topics(source);
  files["|TOPIC"] = topics.File();

  // This reference stays good while more files are added, since a std::map does not move its
  // elements.
  Buf& system = files["|SYSTEM"];
  U16(system, 0x036C);
  U16(system, source.version30 ? 15 : source.minor);
  U16(system, 1);
  U32(system, 0);
  // The flag has to agree with the block size and packing that TopicWriter chose: 8 for packed
  // blocks of 2048 bytes, 4 for packed blocks of 4096 and 0 for unpacked ones.
  U16(system, source.version30 || !source.packed ? 0 : source.smallBlocks ? 8 : 4);
  if (source.version30) {
    Stringz(system, source.title);
  } else {
    auto record = [&](unsigned type, const Buf& data) {
      U16(system, type);
      U16(system, static_cast<unsigned>(data.size()));
      Raw(system, data);
    };
    Buf title, copyright, contents;
    Stringz(title, source.title);
    Stringz(copyright, source.copyright);
    U32(contents, topics.TopicOffset(source.contentsTopic));
    record(1, title);
    record(2, copyright);
    record(3, contents);
    if (source.languageId >= 0) {  // four words the reader does not need, then the ID
      Buf language(8, 0);
      U16(language, static_cast<unsigned>(source.languageId));
      record(9, language);
    }
    if (source.charset >= 0) {
      Buf charset;
      U8(charset, static_cast<unsigned>(source.charset));
      record(11, charset);
    }
  }

  if (source.phrasing == WriterPhrases::Table) {
    files["|Phrases"] = PhraseTable(source.phrases, source.version30);
  } else if (source.phrasing == WriterPhrases::IndexImage) {
    PhraseIndex(source.phrases, source.packed, source.phraseBits, files["|PhrIndex"], files["|PhrImage"]);
  }

  if (!source.fonts.empty()) {
    Buf& font = files["|FONT"];
    // The face names start right after the file's header, which is four 16-bit numbers, or six in
    // the newer form. The descriptors follow the single 32-byte name.
    const unsigned faces = source.newFonts ? 12 : 8;
    U16(font, 1);
    U16(font, static_cast<unsigned>(source.fonts.size()));
    U16(font, faces);
    U16(font, faces + 32);
    if (source.newFonts) {  // no styles, after the descriptors
      U16(font, 0);
      U16(font, static_cast<unsigned>(faces + 32 + 42 * source.fonts.size()));
    }
    std::string face = "Helv";
    face.resize(32, '\0');
    Raw(font, face);
    for (const auto& f : source.fonts) {
      if (source.newFonts) {  // laid out like a logical font, after face and colours
        Buf d;
        U8(d, 0);
        U16(d, 0);
        Raw(d, Buf(3 + 3 + 5, 0));
        // Half points are halved and odd ones rounded down, so both 24 and 25 give -12, stored as
        // 0xFFFFFFF4.
        U32(d, static_cast<std::uint32_t>(-(f.halfPoints / 2)));  // the height, negative
        Raw(d, Buf(12, 0));
        U16(d, f.bold ? 700 : 400);
        U16(d, 0);
        U8(d, f.italic ? 1 : 0);
        U8(d, f.underline ? 1 : 0);
        Raw(d, Buf(6, 0));
        assert(d.size() == 42);
        Raw(font, d);
        continue;
      }
      U8(font, (f.bold ? 1 : 0) | (f.italic ? 2 : 0) | (f.underline ? 4 : 0));
      U8(font, static_cast<unsigned>(f.halfPoints));
      U8(font, 3);
      U16(font, 0);
      Raw(font, Buf(6, 0));
    }
  }

  std::size_t page = static_cast<std::size_t>(source.treePageSize);
  if (source.version30) {
    Buf& map = files["|TOMAP"];
    // Entry 0 is the contents topic and the next 15 are unused, which puts topic t at entry 16 +
    // t, the number that links and browse neighbours use.
    U32(map, topics.TopicPosition(source.contentsTopic));
    for (int n = 1; n < 16; ++n) U32(map, 0xFFFFFFFF);
    for (std::size_t t = 0; t < source.topics.size(); ++t)
      U32(map, topics.TopicPosition(static_cast<int>(t)));
  } else {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> contexts;
    std::vector<TreeEntry> titles;
    for (std::size_t t = 0; t < source.topics.size(); ++t) {
      std::uint32_t offset = topics.TopicOffset(static_cast<int>(t));
      for (const auto& c : source.topics[t].contexts) contexts.emplace_back(ContextHash(c), offset);
      TreeEntry e;
      U32(e.key, offset);
      e.entry = e.key;
      Stringz(e.entry, source.topics[t].title);
      titles.push_back(std::move(e));
    }
    // BTree keeps the order it is given, so the hashes are sorted here. The titles need no
    // sorting, as topics are laid out in the order of the source.
    std::sort(contexts.begin(), contexts.end());
    std::vector<TreeEntry> contextEntries;
    for (auto [hash, offset] : contexts) {
      TreeEntry e;
      U32(e.key, hash);
      e.entry = e.key;
      U32(e.entry, offset);
      contextEntries.push_back(std::move(e));
    }
    files["|CONTEXT"] = BTree(std::move(contextEntries), page, "L4", false);
    files["|TTLBTREE"] = BTree(std::move(titles), page, "Lz", false);
  }

  // The map sorts the words for the tree, and a word's topics keep their order in the source.
  std::map<std::string, std::vector<std::uint32_t>> keywords;
  for (std::size_t t = 0; t < source.topics.size(); ++t)
    for (const auto& k : source.topics[t].keywords)
      keywords[k].push_back(topics.TopicOffset(static_cast<int>(t)));
  if (!keywords.empty() && !source.version30) {
    Buf data;
    std::vector<TreeEntry> entries;
    for (const auto& [word, offsets] : keywords) {
      TreeEntry e;
      Stringz(e.key, word);
      e.entry = e.key;
      U16(e.entry, static_cast<unsigned>(offsets.size()));
      // The entry gives a count and a byte offset into |KWDATA. If the first word has two topics,
      // the second word's offsets start at 8.
      U32(e.entry, static_cast<std::uint32_t>(data.size()));
      for (std::uint32_t o : offsets) U32(data, o);
      entries.push_back(std::move(e));
    }
    files["|KWBTREE"] = BTree(std::move(entries), page, "F24", false);
    files["|KWDATA"] = data;
  }

  for (std::size_t n = 0; n < source.bitmaps.size(); ++n)
    files[(source.version30 ? "bm" : "|bm") + std::to_string(n)] = PictureSet(source.bitmaps[n]);
  return FileSystem(files);
}

}  // namespace vantera::helpfile::testing
