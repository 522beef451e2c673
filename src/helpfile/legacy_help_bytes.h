// The byte-level pieces of the legacy compiled help format, for the reader in legacy_help.cpp.
//
// Manual
// ------
// Cursor reads little-endian numbers, the format's compressed numbers and NUL-terminated
// strings from a span and never reads outside it: a read past the end marks the cursor
// failed and gives 0 (or an empty string); every later read fails too, so a caller reads
// a whole record and looks at ok() once.
//
// Lz77Expand and RunLengthExpand unpack the format's two packings into at most `limit`
// bytes: they stop at the limit, at the end of the input, or at a reference to a byte
// before the start (which no packer writes: `damaged` is then set).
//
// ReadInternalFiles reads the file's header and its directory (a B-tree of names and
// offsets) and gives each internal file's bytes; ForEachLeafEntry walks the leaf pages of
// one of the format's B-trees in order. Both note what they cannot read in `problems` and
// never loop: a page is visited at most once.
//
// CodePageText turns text of one of the Windows code pages into UTF-8: Western (1252) by a
// table of its own, the others through the C library's iconv; a byte the page has no
// character for becomes U+FFFD, a NUL is dropped. A page iconv cannot convert is read as
// 1252 (codePage() then says so). CodePageOf gives the page of a character set number
// (as fonts and the system record give them) or of a language ID; 0 when it says none.
//
// Plain C++, no outside effect; the spans point into the caller's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantera::helpfile::detail {

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes, std::size_t pos = 0)
      : bytes_(bytes), pos_(pos), ok_(pos <= bytes.size()) {}

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }
  bool AtEnd() const { return left() == 0; }
  void Seek(std::size_t pos);
  void Skip(std::size_t n) { Take(n); }

  std::uint8_t U8();
  std::uint16_t U16();
  std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
  std::uint32_t U32();
  std::int32_t S32() { return static_cast<std::int32_t>(U32()); }
  // The format's compressed numbers: one or two bytes (short), two or four bytes (long);
  // the lowest bit of the first byte or word says which.
  std::uint32_t CompressedUShort();
  std::int32_t CompressedShort();
  std::uint32_t CompressedULong();
  std::int32_t CompressedLong();
  // Bytes up to a NUL (consumed, not returned); a string that runs to the end fails.
  std::string Stringz();
  std::span<const std::uint8_t> Take(std::size_t n);

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
  bool ok_;
};

class CodePageText {
 public:
  explicit CodePageText(int codePage = 1252);
  ~CodePageText();
  CodePageText(const CodePageText&) = delete;
  CodePageText& operator=(const CodePageText&) = delete;
  int codePage() const { return codePage_; }
  std::string operator()(std::string_view bytes) const;

 private:
  int codePage_;
  void* iconv_ = nullptr;  // an iconv_t, or nothing for 1252
};

int CodePageOfCharset(unsigned charset);
int CodePageOfLanguage(unsigned languageId);

std::vector<std::uint8_t> Lz77Expand(std::span<const std::uint8_t> in, std::size_t limit,
                                     bool* damaged);
std::vector<std::uint8_t> RunLengthExpand(std::span<const std::uint8_t> in, std::size_t limit);

using InternalFiles = std::map<std::string, std::span<const std::uint8_t>>;
// The file's magic number at its start.
inline constexpr std::uint32_t kHelpMagic = 0x00035F3F;
InternalFiles ReadInternalFiles(std::span<const std::uint8_t> bytes,
                                std::vector<std::string>& problems);

// Calls `entry` once for each entry of each leaf page, with a cursor at the entry and just
// past the page's end; `entry` reads the entry and returns false to leave the page (its
// entry could not be read). Returns false when the tree's header or pages are damaged.
bool ForEachLeafEntry(std::span<const std::uint8_t> tree,
                      const std::function<bool(Cursor&)>& entry);

}  // namespace vantera::helpfile::detail
