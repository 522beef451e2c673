// A writer of help files of the legacy compiled format, for the reader's tests: the subset
// the reader reads, byte by byte, so that tests never need a file from elsewhere.
//
// Manual
// ------
// Describe the file as a HelpSource and WriteLegacyHelp gives its bytes. Each paragraph is
// one text record of the topic file; a piece of a paragraph can change the font, carry a
// jump or pop-up (to a context name, or to a topic by its place), or be a picture (a
// bitmap of the file's own, |bmN, or one embedded in the text). Topics are packed with
// the format's LZ77 into 4 KB (or 2 KB) blocks or stored as they are, records running on
// from one block into the next as a compiler writes them; text can be phrase
// packed with the older phrase table or the newer index/image pair. Version 3.0 files are
// written unpacked, with jumps by topic number and a topic map instead of contexts.
// Texts are bytes of the file's code page, which the system record can name by a
// character set and a language ID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantera::helpfile::testing {

enum class WriterLink { None, Jump, Popup };
enum class WriterAlign { Left, Right, Centre };

struct WriterPiece {
  std::string text;
  int font = -1;  // >= 0: this font from here on
  WriterLink link = WriterLink::None;
  std::string target;      // the context name the link leads to
  int targetTopic = -1;    // >= 0: the link names this topic by its place instead
  int picture = -1;        // >= 0: a picture in place of text (an index into HelpSource::bitmaps)
  bool embedded = false;   // the picture's bytes in the text rather than in |bmN
  bool lineBreak = false;  // a line break after the piece
  std::string macro;       // the text is a macro's hotspot
  std::string otherFile;   // the link leads to `target` in this other help file
};

struct WriterParagraph {
  std::vector<WriterPiece> pieces;
  WriterAlign align = WriterAlign::Left;
  int leftIndent = 0, firstIndent = 0, rightIndent = 0;  // half points
  int spaceBefore = 0, spaceAfter = 0;                   // half points
};

struct WriterTopic {
  std::string title;
  std::vector<std::string> contexts;
  std::vector<WriterParagraph> paragraphs;
  std::vector<std::string> keywords;
  bool browsed = false;                // in the browse sequence, in the order of the topics
  std::vector<WriterParagraph> table;  // a table of one row after the paragraphs (3.1 only)
};

struct WriterFont {
  bool bold = false, italic = false, underline = false;
  int halfPoints = 20;
};

struct WriterBitmap {
  int width = 0, height = 0;
  int bitCount = 1;     // 1, 4, 8 or 24
  bool device = false;  // a device bitmap (no palette, rows from the top) else independent
  int packing = 0;      // 0 none, 1 run-length, 2 LZ77, 3 both
  int dpi = 96;
  bool metafile = false;  // a metafile picture instead, width and height in 1/100 mm
  std::size_t leftOff = 0;  // bytes left off the end of the stored rows, as some compilers do
  std::vector<WriterBitmap> resolutions;  // the same picture for other screens, written first
  std::vector<std::uint32_t> palette;     // 0x00RRGGBB, independent bitmaps of up to 8 bits
  std::vector<std::uint32_t>
      values;  // one per pixel, from the top: an index, or 0x00RRGGBB at 24 bits
};

enum class WriterPhrases { None, Table, IndexImage };

struct HelpSource {
  std::string title, copyright;
  int contentsTopic = 0;
  std::vector<WriterTopic> topics;
  std::vector<WriterFont> fonts;
  std::vector<std::string> phrases;
  WriterPhrases phrasing = WriterPhrases::None;
  int phraseBits = 4;  // the phrase index's bits for the low part of each length (0 to 5)
  bool packed = true;        // LZ77 topic blocks
  bool smallBlocks = false;  // 2 KB topic blocks (packed files only)
  bool version30 = false;
  int minor = 21;       // the format's minor version after 3.0: 21, or 33 for 4.0 files
  int charset = -1;     // >= 0: the character set the system record names
  int languageId = -1;  // >= 0: the language ID the system record names
  bool newFonts = false;  // the newer font table of 4.0 files
  int treePageSize = 2048;  // of the context, title and keyword trees
  std::vector<WriterBitmap> bitmaps;
};

std::vector<std::uint8_t> WriteLegacyHelp(const HelpSource& source);

// The format's LZ77 packing (greedy; the reader's tests only need it to be valid).
std::vector<std::uint8_t> Lz77Pack(const std::vector<std::uint8_t>& in);

}  // namespace vantera::helpfile::testing
