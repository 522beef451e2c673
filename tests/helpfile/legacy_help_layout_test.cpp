// The legacy reader on the layouts compilers really write: topic records that run on from
// one 4 KB (or 2 KB) block into the next at every offset, stored or packed, both 3.x
// versions; each file's own code page; the newer font table; and the text a topic gives.
// The block structure of every file is also checked by a walk of its own here, so that a
// misreading the writer and the reader might share shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "help/help_book.h"
#include "helpfile/legacy_help.h"
#include "helpfile/legacy_help_bytes.h"
#include "helpfile/legacy_help_writer.h"

namespace vantera::helpfile {
namespace {

using testing::HelpSource;
using testing::WriteLegacyHelp;
using testing::WriterParagraph;
using testing::WriterPhrases;
using testing::WriterPiece;
using testing::WriterTopic;

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Where the block ends fell inside the records of one file.
struct Splits {
  std::set<std::size_t> inHeader;  // offsets 1..20 of a record's own header
  bool inFirstPart = false, inText = false, overWholeBlock = false;
};

// Walks a file's topic blocks as the format describes them: a block of `blockSize` bytes
// is a 12-byte header (the last record before the block, the block's first record, the
// last topic header before it) and records; a record position is the block number times
// `span` plus the place in the block, header included (in 3.0 files the next record is
// named by its distance). Checks the chain and every block header, and says where block
// ends fell.
Splits WalkBlocks(std::span<const std::uint8_t> file, bool packed, std::size_t blockSize,
                  bool version30, const std::string& where) {
  std::vector<std::string> problems;
  auto files = detail::ReadInternalFiles(file, problems);
  EXPECT_TRUE(problems.empty()) << where;
  auto topic = files.at("|TOPIC");
  const std::size_t span = version30 ? 2048 : 0x4000;
  std::vector<std::uint8_t> stream;
  std::vector<std::size_t> starts, lengths;
  std::vector<std::uint32_t> headers;  // three a block
  for (std::size_t at = 0; at < topic.size(); at += blockSize) {
    auto block = topic.subspan(at, std::min(blockSize, topic.size() - at));
    for (std::size_t n = 0; n < 3; ++n) headers.push_back(Le32(block, 4 * n));
    auto body = block.subspan(12);
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    if (packed) {
      bool damaged = false;
      bytes = detail::Lz77Expand(body, span - 12, &damaged);
      EXPECT_FALSE(damaged) << where;
    }
    starts.push_back(stream.size());
    lengths.push_back(bytes.size());
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  auto place = [&](std::uint32_t position) {
    std::size_t block = position / span, within = position % span;
    EXPECT_TRUE(block < starts.size() && within >= 12 && within - 12 < lengths[block])
        << where << ": position " << position;
    return std::pair{block, starts[block] + within - 12};
  };
  Splits splits;
  const std::size_t blocks = starts.size();
  std::vector<std::uint32_t> first(blocks, 0xFFFFFFFF), lastBefore(blocks, 0xFFFFFFFF),
      headerBefore(blocks, 0);
  std::uint32_t position = headers[1], previous = 0xFFFFFFFF;
  for (int records = 0; records < 100000; ++records) {
    auto [block, at] = place(position);
    EXPECT_EQ(Le32(stream, at + 8), version30 ? (previous == 0xFFFFFFFF ? 0 : position - previous) : previous)
        << where << ": the previous record of " << position;
    const std::uint32_t size = Le32(stream, at), next = Le32(stream, at + 12);
    const std::uint32_t length1 = Le32(stream, at + 16);
    const std::uint8_t type = stream[at + 20];
    if (first[block] == 0xFFFFFFFF) first[block] = position;
    for (std::size_t later = block + 1; later < blocks; ++later) {
      lastBefore[later] = position;
      if (type == 2) headerBefore[later] = position;
    }
    // Which part of the record the end of its block cuts, if any.
    const std::size_t end = starts[block] + lengths[block];
    if (at + size > end) {
      const std::size_t cut = end - at;
      if (cut > 0 && cut < 21) splits.inHeader.insert(cut);
      if (cut > 21 && cut < length1) splits.inFirstPart = true;
      if (cut > length1 && cut < size) splits.inText = true;
      if (block + 1 < blocks && at + size > end + lengths[block + 1]) splits.overWholeBlock = true;
    }
    if (next == 0xFFFFFFFF || (version30 && next == 0)) break;
    previous = position;
    position = version30 ? position + next : next;
    EXPECT_GT(place(position).second, at) << where;
  }
  for (std::size_t b = 0; b < blocks; ++b) {
    EXPECT_EQ(headers[3 * b + 1], first[b]) << where << ": the first record of block " << b;
    if (b == 0) continue;
    EXPECT_EQ(headers[3 * b], lastBefore[b]) << where << ": the record before block " << b;
    EXPECT_EQ(headers[3 * b + 2], headerBefore[b]) << where << ": the header before block " << b;
  }
  return splits;
}

WriterParagraph Para(std::string text) {
  WriterParagraph p;
  WriterPiece piece;
  piece.text = std::move(text);
  p.pieces.push_back(piece);
  return p;
}

std::string Filler(std::size_t length, int seed) {
  std::string s;
  for (std::size_t i = 0; s.size() < length; ++i) s += static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// Topics of many small records and one of a record larger than a block; `shift` lengthens
// the first paragraph, and so moves every block end a byte further into the records.
HelpSource Sweep(int shift, bool packed, bool smallBlocks, bool version30) {
  HelpSource source;
  source.title = "Blocks";
  source.packed = packed;
  source.smallBlocks = smallBlocks;
  source.version30 = version30;
  for (int t = 0; t < 30; ++t) {
    WriterTopic topic;
    topic.title = "Topic " + std::to_string(t);
    topic.contexts = {"t" + std::to_string(t)};
    topic.keywords = {"key " + std::to_string(t)};
    const int paragraphs = t == 5 ? 1 : 9;
    for (int p = 0; p < paragraphs; ++p) {
      std::size_t length = t == 5 ? 9000 : 20 + static_cast<std::size_t>(p * 13 + t * 3) % 90;
      if (t == 0 && p == 0) length += static_cast<std::size_t>(shift);
      topic.paragraphs.push_back(Para(Filler(length, t * 10 + p)));
    }
    source.topics.push_back(topic);
  }
  return source;
}

TEST(LegacyHelpLayout, RecordsRunOnAcrossBlockEndsAtEveryOffset) {
  struct Layout {
    const char* name;
    bool packed, smallBlocks, version30;
    std::size_t blockSize;
  };
  const Layout layouts[] = {{"stored 3.1", false, false, false, 4096},
                            {"packed 3.1", true, false, false, 4096},
                            {"packed 3.1, 2 KB blocks", true, true, false, 2048},
                            {"3.0", false, false, true, 2048}};
  for (const Layout& layout : layouts) {
    Splits seen;
    for (int shift = 0; shift < 64; ++shift) {
      const std::string where = std::string(layout.name) + ", shift " + std::to_string(shift);
      const HelpSource source = Sweep(shift, layout.packed, layout.smallBlocks, layout.version30);
      const auto bytes = WriteLegacyHelp(source);
      Splits splits = WalkBlocks(bytes, layout.packed, layout.blockSize, layout.version30, where);
      seen.inHeader.insert(splits.inHeader.begin(), splits.inHeader.end());
      seen.inFirstPart |= splits.inFirstPart;
      seen.inText |= splits.inText;
      seen.overWholeBlock |= splits.overWholeBlock;

      const LegacyHelp help = ReadLegacyHelp(bytes);
      ASSERT_TRUE(help.problems.empty()) << where << ": " << help.problems.front();
      ASSERT_EQ(help.topics.size(), source.topics.size()) << where;
      for (std::size_t t = 0; t < source.topics.size(); ++t) {
        std::string want;
        for (const auto& p : source.topics[t].paragraphs) want += p.pieces[0].text + "\n";
        EXPECT_EQ(help.topics[t].title, source.topics[t].title) << where;
        ASSERT_EQ(TopicText(help.topics[t]), want) << where << ", topic " << t;
        if (!layout.version30) {
          EXPECT_EQ(TopicFor(help, ContextHash("t" + std::to_string(t))), static_cast<int>(t)) << where;
        }
      }
      if (!layout.version30) {
        ASSERT_EQ(help.keywords.size(), source.topics.size()) << where;
        for (const auto& keyword : help.keywords)
          EXPECT_EQ(keyword.topics, std::vector<int>{std::stoi(keyword.word.substr(4))}) << where;
      }
    }
    for (std::size_t offset = 1; offset < 21; ++offset)
      EXPECT_TRUE(seen.inHeader.count(offset)) << layout.name << ": no record header cut after " << offset;
    EXPECT_TRUE(seen.inFirstPart && seen.inText && seen.overWholeBlock) << layout.name;
  }
}

TEST(LegacyHelpLayout, ADamagedRecordLosesOnlyWhatLiesBeforeTheNextBlock) {
  HelpSource source = Sweep(0, false, false, false);
  source.topics[2].paragraphs[2].pieces[0].text = "A paragraph to damage";
  auto bytes = WriteLegacyHelp(source);
  // The first part of the third topic's third paragraph says it is shorter than a header.
  const std::string text = source.topics[2].paragraphs[2].pieces[0].text;
  auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
  ASSERT_NE(at, bytes.end());
  // Its record: 21 bytes of header, then its sizes and paragraph format before the text.
  std::size_t found = SIZE_MAX;
  for (std::size_t back = 21; back < 80 && found == SIZE_MAX; ++back) {
    const std::size_t start = static_cast<std::size_t>(at - bytes.begin()) - back;
    if (bytes[start + 20] == 0x20 && Le32(bytes, start + 16) == back) found = start;
  }
  ASSERT_NE(found, SIZE_MAX);
  bytes[found + 16] = 5;
  const LegacyHelp help = ReadLegacyHelp(bytes);
  ASSERT_FALSE(help.problems.empty());
  // The topics before it whole; it and what follows in its block lost; the later blocks'
  // topics there again.
  ASSERT_GE(help.topics.size(), 9u);
  EXPECT_EQ(TopicText(help.topics[0]).size(), TopicText(ReadLegacyHelp(WriteLegacyHelp(source)).topics[0]).size());
  EXPECT_EQ(help.topics.back().title, "Topic 29");
}

// Code pages: the text of topics, titles, keywords and the file's own title and copyright
// read in the code page the file names by its character set, else by its language.
TEST(LegacyHelpLayout, EachFileInItsOwnCodePage) {
  struct Row {
    const char* name;
    int charset, languageId;
    std::string bytes, utf8;
    int codePage;
  };
  const Row rows[] = {
      {"Cyrillic by character set", 204, -1, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет", 1251},
      {"Russian by language", 0, 0x0419, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет", 1251},
      {"Ukrainian by language", -1, 0x0422, "\xB2\xBF\xE7\xE4", "Іїзд", 1251},
      {"Czech by language", -1, 0x0405, "\x8A\xE8\xF8\x9E", "Ščřž", 1250},
      {"Greek by character set", 161, 0x0409, "\xE1\xE2\xE3", "αβγ", 1253},
      {"Turkish by character set", 162, -1, "\xFD\xF0\xDE", "ığŞ", 1254},
      {"Baltic by character set", 186, -1, "\xE0\xE8\xFB", "ąčū", 1257},
      {"nothing said", -1, -1, "\xE9\x80\x93", "é€“", 1252},
      {"Western said", 0, 0x0409, "\xE9\x80\x93", "é€“", 1252},
  };
  for (const Row& row : rows) {
    for (bool packed : {false, true}) {
      HelpSource source;
      source.packed = packed;
      source.charset = row.charset;
      source.languageId = row.languageId;
      source.title = "T " + row.bytes;
      source.copyright = "C " + row.bytes;
      source.phrasing = WriterPhrases::IndexImage;
      source.phrases = {row.bytes};
      WriterTopic topic;
      topic.title = row.bytes;
      topic.keywords = {"K " + row.bytes};
      topic.paragraphs = {Para("text " + row.bytes + " " + row.bytes)};
      source.topics = {topic, topic};
      source.contentsTopic = 1;
      const LegacyHelp help = ReadLegacyHelp(WriteLegacyHelp(source));
      const std::string where = std::string(row.name) + (packed ? ", packed" : "");
      EXPECT_TRUE(help.problems.empty()) << where << ": " << help.problems.front();
      EXPECT_EQ(help.codePage, row.codePage) << where;
      EXPECT_EQ(help.title, "T " + row.utf8) << where;
      EXPECT_EQ(help.copyright, "C " + row.utf8) << where;
      ASSERT_EQ(help.topics.size(), 2u) << where;
      EXPECT_EQ(help.contentsTopic, 1) << where;
      EXPECT_EQ(help.topics[1].title, row.utf8) << where;
      EXPECT_EQ(TopicText(help.topics[1]), "text " + row.utf8 + " " + row.utf8 + "\n") << where;
      ASSERT_EQ(help.keywords.size(), 1u) << where;
      EXPECT_EQ(help.keywords[0].word, "K " + row.utf8) << where;
    }
  }
  // A byte its page has no character for shows as the replacement character.
  detail::CodePageText greek(1253);
  EXPECT_EQ(greek("a\xAA" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(detail::CodePageText(1252)(std::string_view("\x81x\0y", 4)), "\xEF\xBF\xBDxy");
}

TEST(LegacyHelpLayout, TheNewerFontTableGivesTheLooks) {
  HelpSource source;
  source.minor = 33;
  source.newFonts = true;
  source.fonts = {{false, false, false, 20}, {true, false, false, 28}, {false, true, true, 16}};
  WriterTopic topic;
  topic.title = "Fonts";
  WriterParagraph p;
  for (int f = 0; f < 3; ++f) {
    WriterPiece piece;
    piece.text = "font " + std::to_string(f) + " ";
    piece.font = f;
    p.pieces.push_back(piece);
  }
  topic.paragraphs = {p};
  source.topics = {topic};
  const LegacyHelp help = ReadLegacyHelp(WriteLegacyHelp(source));
  EXPECT_TRUE(help.problems.empty()) << help.problems.front();
  EXPECT_EQ(help.version, "4.0");
  ASSERT_EQ(help.topics.size(), 1u);
  const auto& runs = help.topics[0].paragraphs.at(0).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0].bold || runs[0].italic || runs[0].underline);
  EXPECT_EQ(runs[0].sizeHalfPoints, 20);
  EXPECT_TRUE(runs[1].bold);
  EXPECT_EQ(runs[1].sizeHalfPoints, 28);
  EXPECT_TRUE(runs[2].italic && runs[2].underline && !runs[2].bold);
}

// A metafile keeps its place as a frame of its size; a set that also has a bitmap shows
// the bitmap. Frames take no pixels, so they never crowd out a file's bitmaps.
TEST(LegacyHelpLayout, MetafilesKeepTheirPlaceAsFrames) {
  testing::WriterBitmap drawing;
  drawing.metafile = true;
  drawing.width = 5080;  // 5 by 2 cm: 192 by 76 pixels at 96 dots per inch
  drawing.height = 2032;
  testing::WriterBitmap huge = drawing;
  huge.width = huge.height = 60000;
  HelpSource source;
  source.bitmaps = {drawing, huge};
  WriterTopic topic;
  topic.title = "Pictures";
  for (int n = 0; n < 400; ++n) {
    WriterParagraph p;
    WriterPiece picture;
    picture.picture = n % 2;
    p.pieces = {picture};
    topic.paragraphs.push_back(p);
  }
  source.topics = {topic};
  const LegacyHelp help = ReadLegacyHelp(WriteLegacyHelp(source));
  ASSERT_EQ(help.pictures.size(), 2u);
  EXPECT_TRUE(help.pictures[0].frame && help.pictures[0].pixels.empty());
  EXPECT_EQ(help.pictures[0].width, 192);
  EXPECT_EQ(help.pictures[0].height, 76);
  EXPECT_EQ(help.pictures[1].width, 640) << "a frame is at most 640 pixels a side";
  ASSERT_EQ(help.topics.at(0).paragraphs.size(), 400u);
  EXPECT_EQ(help.topics[0].paragraphs[399].runs.at(0).picture, 1);
  ASSERT_EQ(help.problems.size(), 1u);
  EXPECT_NE(help.problems[0].find("metafiles"), std::string::npos);
}

// Jumps by a topic's place or number (version 3.0 files have no others) are links in the
// window as much as jumps by a context name.
TEST(LegacyHelpLayout, JumpsByPlaceAreLinksInTheWindow) {
  for (bool version30 : {true, false}) {
    HelpSource source = Sweep(0, false, false, version30);
    source.topics.resize(3);
    WriterPiece byName, byPlace;
    byName.text = "by name";
    byName.link = testing::WriterLink::Jump;
    byName.target = "t2";
    byPlace.text = "by place";
    byPlace.link = testing::WriterLink::Popup;
    byPlace.targetTopic = 1;
    WriterParagraph p;
    p.pieces = {byName, byPlace};
    source.topics[0].paragraphs = {p};
    const help::HelpBook book = help::BookFromLegacy(ReadLegacyHelp(WriteLegacyHelp(source)));
    const std::string& body = book.topics.at(0).body;
    EXPECT_NE(body.find("<a href=\"topic:2\""), std::string::npos) << version30 << body;
    EXPECT_NE(body.find("<a href=\"popup:1\""), std::string::npos) << version30 << body;
  }
}

// A bitmap whose stored rows miss less than a row at their end (the top row of an
// independent bitmap) shows all it has without a note; missing a row or more is noted.
TEST(LegacyHelpLayout, ABitmapMissingTheEndOfItsLastRow) {
  for (std::size_t leftOff : {std::size_t{4}, std::size_t{16}}) {
    testing::WriterBitmap bm;
    bm.width = 5;  // 15 bytes a row, 16 stored
    bm.height = 3;
    bm.bitCount = 24;
    for (int n = 0; n < 15; ++n) bm.values.push_back(0x010203u * static_cast<std::uint32_t>(n + 1));
    bm.leftOff = leftOff;
    HelpSource source;
    source.bitmaps = {bm};
    WriterTopic topic;
    WriterPiece picture;
    picture.picture = 0;
    WriterParagraph p;
    p.pieces = {picture};
    topic.paragraphs = {p};
    source.topics = {topic};
    const LegacyHelp help = ReadLegacyHelp(WriteLegacyHelp(source));
    ASSERT_EQ(help.pictures.size(), 1u);
    const auto& pixels = help.pictures[0].pixels;
    EXPECT_EQ(pixels[14], 0x010203u * 15);
    EXPECT_EQ(pixels[4], 0xFFFFFFu) << "what is missing shows white";
    if (leftOff < 16) {
      EXPECT_TRUE(help.problems.empty()) << help.problems.front();
      EXPECT_EQ(pixels[3], 0x010203u * 4) << "the top row up to what is missing";
    } else {
      EXPECT_FALSE(help.problems.empty());
    }
  }
}

// The newer phrase index codes each phrase's length in a number of low bits the index
// names; with none, the length is the count of one bits alone.
TEST(LegacyHelpLayout, PhraseLengthsWithAnyNumberOfLowBits) {
  for (int bits : {0, 1, 2, 4, 5}) {
    HelpSource source;
    source.phrasing = WriterPhrases::IndexImage;
    source.phraseBits = bits;
    source.phrases = {"a", "to", "the", "phrase of some length", std::string(70, 'p'), "x"};
    WriterTopic topic;
    topic.title = "the phrase";
    topic.paragraphs = {Para("a phrase of some length, to x and the " + std::string(70, 'p'))};
    source.topics = {topic};
    const LegacyHelp help = ReadLegacyHelp(WriteLegacyHelp(source));
    EXPECT_TRUE(help.problems.empty()) << bits << ": " << help.problems.front();
    ASSERT_EQ(help.topics.size(), 1u);
    EXPECT_EQ(help.topics[0].title, "the phrase") << bits;
    EXPECT_EQ(TopicText(help.topics[0]), "a phrase of some length, to x and the " + std::string(70, 'p') + "\n")
        << bits;
  }
}

TEST(LegacyHelpLayout, TopicTextHasALineAParagraphAndTabsBetweenCells) {
  Topic topic;
  auto paragraph = [](std::string text, int column = -1, bool rowStart = false) {
    Paragraph p;
    helpfile::Run run;
    run.text = std::move(text);
    p.runs.push_back(run);
    p.column = column;
    p.rowStart = rowStart;
    return p;
  };
  topic.paragraphs = {paragraph("First\nsecond line"), paragraph("a", 0, true), paragraph("b", 1),
                      paragraph("more b", 1), paragraph("c", 0, true), paragraph("d", 1),
                      paragraph("After")};
  EXPECT_EQ(TopicText(topic), "First\nsecond line\na\tb more b\nc\td\nAfter\n");
  EXPECT_EQ(TopicText(Topic{}), "");
}

}  // namespace
}  // namespace vantera::helpfile
