// Help files of the legacy compiled format (versions 3.0, 3.1 and 4.0): what the help
// program shows.
//
// Manual
// ------
// ReadLegacyHelp takes the whole file as bytes and never fails: every offset and length
// is checked against the bytes it points into, and whatever cannot be read is left out
// and named in `problems` (one short line each, in English, for the window's About This
// File and the program's error output, never for the topic text), so a damaged file
// still shows what can be read. It allocates in proportion to the file's size, never to
// a number read from the file, and runs in time proportional to what it unpacks, which
// is capped: text at 32 times the file's size (64 MB at most), pictures at 8 million
// pixels in all, runs and paragraphs at half a million, topics and phrases at 65,536
// each; what lies beyond a cap is left out and named.
//
// TopicText gives a topic as plain UTF-8: a line for each paragraph (a line break in one
// starts another line), the cells of a table row on one line with a tab between them,
// a link as its text, a picture as nothing.
//
// Every index in the result is in range: a jump's targetTopic, a run's picture, a browse
// neighbour and a keyword's topics are -1 (where allowed) or a valid index; contentsTopic
// is valid whenever there are topics. Texts are UTF-8, read in the file's code page:
// the one its system record's character set names, else the one of its language ID,
// else Western (1252); the other Windows pages through the C library's iconv.
//
// Plain C++: no toolkit, no files, no outside effect. The result owns everything it
// holds; nothing points back into the bytes.
//
// What is read: the internal file system and its directory; the system record (title,
// copyright, contents topic, language, character set) of all three versions; the topic
// file's blocks, packed or stored, of 4 KB or 2 KB, with records that run on from one
// block into the next, each record found by its position (the block's number times 16 KB,
// or 2 KB in 3.0 files, plus its place in the block counted from the block's start);
// where a record is damaged, reading goes on at the first record the next block's header
// names. Text and table records (a table as cells, row by row); the older phrase table and
// the newer phrase index/image pair (4.0 files' phrase compression); the topics of 3.0
// files (phrase table, jumps and browse sequence by topic number; no keyword index); the
// font table's bold, italic, underline and size, in the older form and the newer one of
// 4.0 files (the multimedia viewer's form too); paragraph indents, spacing and alignment;
// jumps and pop-ups inside the file, by context hash or by topic place (one into a
// secondary window leads to its topic); topic titles (the topic's own, else the title
// tree); the browse sequence; the keyword index (the "K" keywords); pictures that are
// device-independent or device-dependent bitmaps of one plane (1, 4, 8 or 24 bits),
// unpacked, run-length or LZ77 packed or both (of a set at several resolutions, the one
// nearest 96 dots per inch); a metafile picture keeps its place as a frame of its size
// (a Picture with `frame` set and no pixels). What is not: drawing metafiles, hotspots inside pictures, macros (their hotspot
// text shows as plain text), jumps into other help files (plain text too), embedded
// windows and buttons, tab stops, borders, colours, face names and character sets of
// fonts, character maps, other keyword indexes than "K" (nor the "A" index), the contents
// file beside a 4.0 help file, and full-text search.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantera::helpfile {

enum class LinkKind { None, Jump, Popup };
enum class Align { Left, Right, Centre, Justify };

// A stretch of text in one look, or one picture.
struct Run {
  std::string text;  // UTF-8
  bool bold = false, italic = false, underline = false;
  int sizeHalfPoints = 0;  // 0: the window's default size
  LinkKind link = LinkKind::None;
  std::uint32_t target = 0;  // the context hash a jump or pop-up names (0: named by place)
  int targetTopic = -1;      // the topic index it leads to, -1: none in this file
  int picture = -1;          // >= 0: an index into LegacyHelp::pictures; `text` is empty
};

// A line break inside a paragraph is "\n" in a run's text, a tab "\t".
struct Paragraph {
  std::vector<Run> runs;
  Align align = Align::Left;
  // Twips: indents of the left edge, of the first line (relative to left), of the right edge.
  int leftIndent = 0, firstIndent = 0, rightIndent = 0;
  int spaceBefore = 0, spaceAfter = 0;  // twips
  // A cell of a table: its column (-1: not in a table); the first paragraph of each row
  // has rowStart, and a cell's paragraphs follow one another with the same column.
  int column = -1;
  bool rowStart = false;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row from the top
  bool frame = false;  // a picture not drawn (a metafile): an empty frame, no pixels
};

struct Topic {
  std::string title;
  std::vector<std::uint32_t> contexts;  // the context hashes that lead here
  std::vector<Paragraph> paragraphs;
  int browsePrevious = -1, browseNext = -1;  // topic indices of the browse sequence, -1: none
};

struct Keyword {
  std::string word;
  std::vector<int> topics;  // topic indices
};

struct LegacyHelp {
  std::string title, copyright;
  int codePage = 1252;    // the Windows code page its text was read in
  std::string version = "3.1";  // of the format: "3.0", "3.1" or "4.0"
  int contentsTopic = 0;  // topic index; meaningless when `topics` is empty
  std::vector<Topic> topics;
  std::vector<Keyword> keywords;  // in the file's order
  std::vector<Picture> pictures;
  std::vector<std::string> problems;  // what could not be read
};

// The hash the format gives a context name; jumps name their target by it.
std::uint32_t ContextHash(std::string_view name);
// True when the bytes start like a file of this format (its magic number).
bool LooksLikeLegacyHelp(std::span<const std::uint8_t> bytes);
LegacyHelp ReadLegacyHelp(std::span<const std::uint8_t> bytes);
std::string TopicText(const Topic& topic);
// The topic a context hash leads to, or -1.
int TopicFor(const LegacyHelp& help, std::uint32_t contextHash);

}  // namespace vantera::helpfile
