// The reader of legacy compiled help files, on files the tests write byte by byte: what a
// topic shows (text, looks, paragraphs, jumps, pictures), the indexes around the topics,
// the packings, and damaged files, which show what can be read and never crash or hang.
#include "helpfile/legacy_help.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "helpfile/legacy_help_writer.h"

namespace vantera::helpfile {
namespace {

using testing::HelpSource;
using testing::WriteLegacyHelp;
using testing::WriterAlign;
using testing::WriterBitmap;
using testing::WriterLink;
using testing::WriterParagraph;
using testing::WriterPhrases;
using testing::WriterPiece;
using testing::WriterTopic;

// font is a place in HelpSource::fonts, counted from 0: with the fonts of SampleSource, 2 gives
// the italic look. The default of -1 names none of them.
WriterPiece Text(std::string text, int font = -1) {
  WriterPiece p;
  p.text = std::move(text);
  p.font = font;
  return p;
}

// target is a context name that some topic lists in its contexts. An empty one goes with
// targetTopic, set by the caller afterwards, for a link that names its topic by place.
WriterPiece LinkTo(std::string text, WriterLink link, std::string target) {
  WriterPiece p;
  p.text = std::move(text);
  p.link = link;
  p.target = std::move(target);
  return p;
}

// picture is a place in HelpSource::bitmaps. The sample reaches its first bitmap with embedded
// false and its second with embedded true, so both ways of placing a picture are read.
WriterPiece PictureOf(int picture, bool embedded) {
  WriterPiece p;
  p.picture = picture;
  p.embedded = embedded;
  return p;
}

WriterParagraph Para(std::vector<WriterPiece> pieces) {
  WriterParagraph p;
  p.pieces = std::move(pieces);
  return p;
}

// A 4-bit independent bitmap, 5 by 3, and a 1-bit device bitmap, 9 by 2.
std::vector<WriterBitmap> SampleBitmaps() {
  // Values are places in the palette, row by row: 15 of them for 5 by 3. Five pixels of 4 bits
  // make 20 bits, so a row ends in the middle of a byte and the reader has to skip the rest of it.
  WriterBitmap colour;
  colour.width = 5;
  colour.height = 3;
  colour.bitCount = 4;
  colour.packing = 2;
  colour.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  colour.values = {0, 1, 2, 3, 0, 1, 1, 1, 1, 1, 3, 2, 1, 0, 3};
  WriterBitmap mono;
  // Nine pixels of one bit run one bit past a byte, and the last pixel of the second row is set,
  // so a reader that loses the ninth column fails. No palette is given: the reader has to supply
  // black and white.
  mono.width = 9;
  mono.height = 2;
  mono.bitCount = 1;
  mono.device = true;
  mono.packing = 1;
  mono.values = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The set also holds the picture for a coarser and a finer screen; the 96 dpi one shows.
  WriterBitmap coarse = colour, fine = colour;
  // Both copies are taken before colour.resolutions is filled, so neither holds a set of its own.
  // They shrink to one pixel, so picking the wrong resolution already fails the check for a width
  // of 5.
  coarse.width = fine.width = 1;
  coarse.height = fine.height = 1;
  coarse.values = fine.values = {3};
  coarse.dpi = 48;
  fine.dpi = 300;
  colour.resolutions = {coarse, fine};
  return {colour, mono};
}

// The source nearly all the tests of whole topics share. SampleFile checks its topics by number
// and its texts word for word, so a change here needs the same change there. The last test reads a
// file of this source several times for each byte it has, so making the source bigger slows that
// test much faster than the others.
HelpSource SampleSource() {
  HelpSource source;
  source.title = "Vantera Help";
  // Bytes 0x93 and 0x94 are the curly quotes of Windows-1252, which must come back as U+201C and
  // U+201D in UTF-8. A hex escape takes in every hex digit that follows it; here V and the space
  // end the two escapes.
  source.copyright = "Copyright \x93Vantera\x94 1994";
  source.fonts = {{false, false, false, 20},
                {true, false, false, 24},
                {false, true, false, 20},
                {false, false, true, 16}};
  // Each phrase occurs in the topics' texts, at the start, in the middle or at the end of a piece,
  // so replacing phrases has something to do and a badly joined one shows in the text.
  source.phrases = {"the screen saver", "Vantera", "options", "picture"};
  source.bitmaps = SampleBitmaps();

  WriterTopic contents;
  contents.title = "Contents";
  // Two names for one topic: a lookup of either must give topic 0.
  contents.contexts = {"contents", "index_main"};
  contents.keywords = {"start"};
  // This topic and the next are browsed and the glossary is not, so the browse order has just two
  // members and an end on either side.
  contents.browsed = true;
  WriterParagraph welcome = Para({Text("Welcome to ", 1), Text("Vantera, the screen saver.", 0)});
  welcome.align = WriterAlign::Centre;
  contents.paragraphs.push_back(welcome);
  WriterPiece see = Text("See ");
  see.lineBreak = true;
  contents.paragraphs.push_back(
      Para({see, LinkTo("the options", WriterLink::Jump, "options_topic"), Text(" or the "),
            LinkTo("glossary", WriterLink::Popup, "glossary"), Text(".\tDone")}));
  WriterParagraph picture = Para({Text("A picture: "), PictureOf(0, false)});
  picture.leftIndent = 20;
  // A negative indent shows whether the reader keeps the sign: read as unsigned, it would come
  // back as a large positive number.
  picture.firstIndent = -10;
  picture.rightIndent = 100;
  picture.spaceBefore = 12;
  picture.spaceAfter = 6;
  picture.align = WriterAlign::Right;
  contents.paragraphs.push_back(picture);

  WriterTopic options;
  options.title = "Options";
  options.contexts = {"options_topic"};
  options.keywords = {"options", "start"};
  options.browsed = true;
  options.paragraphs.push_back(
      Para({Text("The options of the screen saver: "), Text("speed", 2), Text(" and size.", 0)}));
  WriterPiece back = LinkTo("Back to Vantera", WriterLink::Jump, "");
  back.targetTopic = 0;
  options.paragraphs.push_back(Para({back, Text(" "), PictureOf(1, true)}));

  WriterTopic glossary;
  glossary.title = "Glossary";
  glossary.contexts = {"glossary"};
  glossary.keywords = {"glossary"};
  glossary.paragraphs.push_back(
      Para({Text("Caf\xE9: ", 3), Text("a picture of the screen saver, with options.", 0)}));
  WriterPiece macro = Text("Run it");
  macro.macro = "ExecProgram(\"calc.exe\", 0)";
  WriterPiece other = LinkTo("elsewhere", WriterLink::Jump, "intro");
  other.otherFile = "other.hlp";
  glossary.paragraphs.push_back(Para({macro, Text(" or look "), other, Text(".")}));
  // The second cell changes font in its middle, so the looks inside a table are tested along with
  // its text.
  glossary.table = {Para({Text("Left cell")}), Para({Text("Right ", 1), Text("cell", 0)})};
  source.topics = {contents, options, glossary};
  return source;
}

// Joins the runs, so a comparison does not depend on where the reader splits a text. A picture
// counts as the word in brackets, whatever text its run holds.
std::string PlainText(const Paragraph& p) {
  std::string text;
  for (const auto& run : p.runs) text += run.picture >= 0 ? "[picture]" : run.text;
  return text;
}

// Finds the first run whose whole text equals the given one; part of a run does not match. The
// pointer leads into p, so it holds only as long as p does, and it is null when nothing matches.
const helpfile::Run* RunWith(const Paragraph& p, std::string_view text) {
  for (const auto& run : p.runs)
    if (run.text == text) return &run;
  return nullptr;
}

// Takes the length of a character from its first byte, then wants the top bits 10 in each byte
// after it. For C3 A9, C3 >> 5 is 6, so two bytes are due, and A9 >> 6 is 2, which passes. A
// continuation byte in first place gives length 0 and fails, as does a character cut off by the
// end of the text.
bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// What the help window relies on, whatever the file: every index in range, every picture
// whole, every text valid UTF-8.
void ExpectUsable(const LegacyHelp& help, const std::string& where) {
  int topics = static_cast<int>(help.topics.size());
  int pictures = static_cast<int>(help.pictures.size());
  // -1 stands for no topic, which is right for a link that leads nowhere and for either end of the
  // browse order.
  auto topicOrNone = [&](int t) { return t >= -1 && t < topics; };
  // An ASSERT leaves only the function it stands in, so after a failure here the calling test goes
  // on with its own checks.
  ASSERT_TRUE(ValidUtf8(help.title) && ValidUtf8(help.copyright)) << where;
  // Without topics no index could be in range, so contentsTopic is checked only when there are
  // some.
  if (topics > 0) {
    ASSERT_TRUE(help.contentsTopic >= 0 && help.contentsTopic < topics) << where;
  }
  for (const auto& topic : help.topics) {
    ASSERT_TRUE(ValidUtf8(topic.title)) << where;
    ASSERT_TRUE(topicOrNone(topic.browseNext) && topicOrNone(topic.browsePrevious)) << where;
    for (const auto& p : topic.paragraphs)
      for (const auto& run : p.runs) {
        ASSERT_TRUE(topicOrNone(run.targetTopic)) << where;
        ASSERT_TRUE(run.picture >= -1 && run.picture < pictures) << where;
        ASSERT_TRUE(ValidUtf8(run.text)) << where;
      }
  }
  // Unlike a link, a keyword has no use for -1: each entry must be a real topic.
  for (const auto& k : help.keywords)
    for (int t : k.topics) ASSERT_TRUE(t >= 0 && t < topics) << where;
  // A picture with a frame must carry no pixels; the others need exactly width times height. The
  // sizes are widened before they are multiplied, so large ones from a damaged file do not
  // overflow an int.
  for (const auto& picture : help.pictures)
    ASSERT_TRUE(picture.width > 0 && picture.height > 0 &&
                picture.pixels.size() == (picture.frame ? 0 : static_cast<std::size_t>(picture.width)) *
                                             static_cast<std::size_t>(picture.height))
        << where;
}

// One way of writing the same source. The rows that use it are filled by position, so a new field
// belongs at the end, or each row has to change with it.
struct Variant {
  const char* name;
  WriterPhrases phrasing;
  bool packed, smallBlocks, version30;
};

// Holds no state; it is there to give the test its Variant.
class SampleFile : public ::testing::TestWithParam<Variant> {};

TEST_P(SampleFile, ShowsEveryTopicWithItsLooksLinksAndPictures) {
  const Variant& v = GetParam();
  HelpSource source = SampleSource();
  source.phrasing = v.phrasing;
  source.packed = v.packed;
  source.smallBlocks = v.smallBlocks;
  source.version30 = v.version30;
  auto bytes = WriteLegacyHelp(source);
  ASSERT_TRUE(LooksLikeLegacyHelp(bytes));
  LegacyHelp help = ReadLegacyHelp(bytes);
  ExpectUsable(help, v.name);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(help.problems.empty()) << help.problems.front();

  EXPECT_EQ(help.title, "Vantera Help");
  if (!v.version30) {
    EXPECT_EQ(help.copyright, "Copyright \u201CVantera\u201D 1994");
  }
  EXPECT_EQ(help.contentsTopic, 0);
  ASSERT_EQ(help.topics.size(), 3u);
  EXPECT_EQ(help.topics[0].title, "Contents");
  EXPECT_EQ(help.topics[1].title, "Options");
  EXPECT_EQ(help.topics[2].title, "Glossary");

  const Topic& contents = help.topics[0];
  ASSERT_EQ(contents.paragraphs.size(), 3u);
  const Paragraph& welcome = contents.paragraphs[0];
  EXPECT_EQ(welcome.align, Align::Centre);
  EXPECT_EQ(PlainText(welcome), "Welcome to Vantera, the screen saver.");
  const helpfile::Run* bold = RunWith(welcome, "Welcome to ");
  ASSERT_NE(bold, nullptr);
  EXPECT_TRUE(bold->bold);
  EXPECT_EQ(bold->sizeHalfPoints, 24);
  // The font changes in the middle of the paragraph; bold must stop there and not carry over to
  // the next run.
  EXPECT_FALSE(welcome.runs.back().bold);

  const Paragraph& links = contents.paragraphs[1];
  EXPECT_EQ(PlainText(links), "See \nthe options or the glossary.\tDone");
  const helpfile::Run* jump = RunWith(links, "the options");
  const helpfile::Run* popup = RunWith(links, "glossary");
  ASSERT_TRUE(jump && popup);
  EXPECT_EQ(jump->link, LinkKind::Jump);
  EXPECT_EQ(jump->targetTopic, 1);
  EXPECT_EQ(popup->link, LinkKind::Popup);
  EXPECT_EQ(popup->targetTopic, 2);
  EXPECT_EQ(RunWith(links, " or the ")->link, LinkKind::None);

  const Paragraph& picture = contents.paragraphs[2];
  EXPECT_EQ(picture.align, Align::Right);
  EXPECT_EQ(picture.leftIndent, 200);  // twips, from half points
  EXPECT_EQ(picture.firstIndent, -100);
  EXPECT_EQ(picture.rightIndent, 1000);
  EXPECT_EQ(picture.spaceBefore, 120);
  EXPECT_EQ(picture.spaceAfter, 60);
  ASSERT_EQ(picture.runs.size(), 2u);
  // The reader may number pictures in an order of its own, so the run's index leads to the
  // picture, not the bitmap's place in the source.
  ASSERT_GE(picture.runs[1].picture, 0);
  const Picture& colour = help.pictures[static_cast<std::size_t>(picture.runs[1].picture)];
  ASSERT_EQ(colour.width, 5);
  ASSERT_EQ(colour.height, 3);
  const auto& palette = source.bitmaps[0].palette;
  // Pixels come in the order of the values, top row first: pixel 2 has value 2, so it must be
  // 0x00FF00.
  for (std::size_t n = 0; n < colour.pixels.size(); ++n)
    EXPECT_EQ(colour.pixels[n], palette[source.bitmaps[0].values[n]]) << "pixel " << n;

  const Topic& options = help.topics[1];
  ASSERT_EQ(options.paragraphs.size(), 2u);
  EXPECT_EQ(PlainText(options.paragraphs[0]), "The options of the screen saver: speed and size.");
  const helpfile::Run* italic = RunWith(options.paragraphs[0], "speed");
  ASSERT_NE(italic, nullptr);
  EXPECT_TRUE(italic->italic);
  const helpfile::Run* back = RunWith(options.paragraphs[1], "Back to Vantera");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->link, LinkKind::Jump);
  EXPECT_EQ(back->targetTopic, 0);  // named by its place, not by a context
  const helpfile::Run& embedded = options.paragraphs[1].runs.back();
  ASSERT_GE(embedded.picture, 0);
  const Picture& mono = help.pictures[static_cast<std::size_t>(embedded.picture)];
  ASSERT_EQ(mono.width, 9);
  ASSERT_EQ(mono.height, 2);
  for (std::size_t n = 0; n < mono.pixels.size(); ++n)
    EXPECT_EQ(mono.pixels[n], source.bitmaps[1].values[n] ? 0xFFFFFFu : 0u) << "pixel " << n;

  const Topic& glossary = help.topics[2];
  // Two paragraphs of its own and one for each of the two cells.
  ASSERT_EQ(glossary.paragraphs.size(), v.version30 ? 2u : 4u);
  const helpfile::Run* cafe = RunWith(glossary.paragraphs[0], "Caf\u00E9: ");
  ASSERT_NE(cafe, nullptr);
  EXPECT_TRUE(cafe->underline);
  EXPECT_EQ(cafe->sizeHalfPoints, 16);
  // Macros are not run and other files not opened: their hotspots show as plain text.
  EXPECT_EQ(PlainText(glossary.paragraphs[1]), "Run it or look elsewhere.");
  for (const auto& run : glossary.paragraphs[1].runs)
    EXPECT_EQ(run.link, LinkKind::None) << run.text;
  if (!v.version30) {  // a table's cells, one paragraph each
    EXPECT_EQ(PlainText(glossary.paragraphs[2]), "Left cell");
    EXPECT_EQ(PlainText(glossary.paragraphs[3]), "Right cell");
    EXPECT_TRUE(glossary.paragraphs[3].runs[0].bold);
  }

  EXPECT_EQ(contents.browseNext, 1);
  EXPECT_EQ(contents.browsePrevious, -1);
  EXPECT_EQ(options.browsePrevious, 0);
  EXPECT_EQ(options.browseNext, -1);
  EXPECT_EQ(help.topics[2].browseNext, -1);

  if (v.version30) return;  // no contexts nor keyword index in this version's files
  // A link keeps the hash of the name it was written with, next to the topic found for it.
  EXPECT_EQ(jump->target, ContextHash("options_topic"));
  EXPECT_EQ(TopicFor(help, ContextHash("index_main")), 0);
  // The name is written in small letters in the source; the hash takes no notice of case, so
  // capitals find it too.
  EXPECT_EQ(TopicFor(help, ContextHash("GLOSSARY")), 2);
  EXPECT_EQ(TopicFor(help, ContextHash("nowhere")), -1);
  // The topics give four keyword entries, but "start" is in two of them and becomes one word with
  // both topics. The words come back sorted, so they are checked by place.
  ASSERT_EQ(help.keywords.size(), 3u);
  EXPECT_EQ(help.keywords[0].word, "glossary");
  EXPECT_EQ(help.keywords[0].topics, std::vector<int>{2});
  EXPECT_EQ(help.keywords[1].word, "options");
  EXPECT_EQ(help.keywords[1].topics, std::vector<int>{1});
  EXPECT_EQ(help.keywords[2].word, "start");
  EXPECT_EQ(help.keywords[2].topics, (std::vector<int>{0, 1}));
}

// The last argument turns each variant's name into the end of a test name. GoogleTest takes only
// letters, digits and underscores there, and each name once.
INSTANTIATE_TEST_SUITE_P(
    Packings, SampleFile,
    ::testing::Values(Variant{"PackedPhraseTable", WriterPhrases::Table, true, false, false},
                      Variant{"PackedPhraseIndex", WriterPhrases::IndexImage, true, false, false},
                      Variant{"PackedSmallBlocks", WriterPhrases::None, true, true, false},
                      Variant{"Stored", WriterPhrases::None, false, false, false},
                      Variant{"StoredPhraseIndex", WriterPhrases::IndexImage, false, false, false},
                      Variant{"Version30", WriterPhrases::Table, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyHelp, ContextHashesAsTheFormatGivesThem) {
  // Each character multiplies the hash so far by 43 and adds its own value: "AB" is 17 * 43 + 18 =
  // 749. Values can be negative and wrap around in 32 bits. Bytes above 0x7F count as signed: 0xFF
  // is -1, and -1 - 48 gives -49, just as 0x01 gives 1 - 48 = -47.
  struct Row {
    const char* name;
    std::uint32_t hash;
  } rows[] = {
      {"", 1},
      {"A", 17},
      {"a", 17},  // letters without regard to case
      {"AB", 17 * 43 + 18},
      {"ab", 17 * 43 + 18},
      {"0", 10},
      {"1", 1},
      {"_", 13},
      {".", 12},
      {"!", 11},
      {"\x01", static_cast<std::uint32_t>(-47)},
      {"\xFF", static_cast<std::uint32_t>(-49)},
      {"\xB4", 11},
      {"/", static_cast<std::uint32_t>(-1)},
      {":", 10},
      {"[", 11},
      {"`", 16},
      {"\x7F", 47},
      {"\x80", 80},
      {"\xC4", static_cast<std::uint32_t>(-108)},
      {"a_1", (17u * 43 + 13) * 43 + 1},
  };
  for (const auto& row : rows) EXPECT_EQ(ContextHash(row.name), row.hash) << '"' << row.name << '"';
}

// Makes a file large enough for records to cross block ends and for the indexes to need more than
// one page, then checks that no topic, jump or keyword is lost or mixed up on the way.
TEST(LegacyHelp, ManyTopicsOverManyBlocksAndTreePages) {
  for (bool packed : {true, false}) {
    HelpSource source;
    source.title = "Long";
    source.packed = packed;
    source.treePageSize = 96;  // several leaves under an index page
    source.phrasing = WriterPhrases::Table;
    source.phrases = {"paragraph", "topic number"};
    constexpr int kTopics = 40;
    for (int t = 0; t < kTopics; ++t) {
      WriterTopic topic;
      topic.title = "Topic " + std::to_string(t);
      topic.contexts = {"topic_" + std::to_string(t)};
      // Seven words over 40 topics, so each word has five or six topics and its list must gather
      // them in order.
      topic.keywords = {"word " + std::to_string(t % 7)};
      // The row of dots grows with the topic number, so the records differ in length and meet the
      // block ends at different places.
      for (int p = 0; p < 6; ++p)
        topic.paragraphs.push_back(
            Para({Text("This is paragraph " + std::to_string(p) + " of topic number " +
                       std::to_string(t) + std::string(60 + t, '.'))}));
      // Each jump leads to a topic that comes later in the file, except the last, where (39 + 1) %
      // 40 leads back to topic 0. Targets must therefore be found whether their topic lies before
      // or behind the link.
      topic.paragraphs.push_back(
          Para({LinkTo("next", WriterLink::Jump, "topic_" + std::to_string((t + 1) % kTopics))}));
      source.topics.push_back(topic);
    }
    // Not the first topic, so a reader that just falls back on topic 0 fails.
    source.contentsTopic = 5;
    auto bytes = WriteLegacyHelp(source);
    LegacyHelp help = ReadLegacyHelp(bytes);
    ExpectUsable(help, "long");
    EXPECT_TRUE(help.problems.empty()) << help.problems.front();
    ASSERT_EQ(help.topics.size(), static_cast<std::size_t>(kTopics)) << "packed " << packed;
    EXPECT_EQ(help.contentsTopic, 5);
    for (int t = 0; t < kTopics; ++t) {
      const Topic& topic = help.topics[static_cast<std::size_t>(t)];
      EXPECT_EQ(topic.title, "Topic " + std::to_string(t));
      ASSERT_EQ(topic.paragraphs.size(), 7u);
      EXPECT_EQ(PlainText(topic.paragraphs[3]), "This is paragraph 3 of topic number " +
                                                    std::to_string(t) + std::string(60 + t, '.'));
      EXPECT_EQ(topic.paragraphs[6].runs[0].targetTopic, (t + 1) % kTopics) << "topic " << t;
      EXPECT_EQ(TopicFor(help, ContextHash("topic_" + std::to_string(t))), t);
    }
    ASSERT_EQ(help.keywords.size(), 7u);
    EXPECT_EQ(help.keywords[3].topics, (std::vector<int>{3, 10, 17, 24, 31, 38}));
  }
}

TEST(LegacyHelp, BitmapsOfEveryDepthAndPacking) {
  // Entry n is n in all three colours. With one bit the palette is 0x000000 and 0x010101, so a
  // reader that puts in plain white for the second entry is caught.
  std::vector<std::uint32_t> grey;
  for (unsigned n = 0; n < 256; ++n) grey.push_back(n * 0x010101u);
  // The colours expected of a 4-bit device bitmap, which is written without a palette.
  std::uint32_t standard[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  struct Depth {
    int bits;
    bool device;
  } depths[] = {{1, false}, {4, false}, {8, false}, {24, false}, {1, true}, {4, true}};
  for (auto depth : depths)
    for (int packing = 0; packing < 4; ++packing) {
      WriterBitmap bm;
      // Thirteen pixels leave a row unfinished at each depth: 13 bits, 52 bits, 13 bytes or 39
      // bytes, none of them a multiple of four bytes.
      bm.width = 13;
      bm.height = 7;
      bm.bitCount = depth.bits;
      bm.device = depth.device;
      bm.packing = packing;
      // 24-bit values are colours themselves, and device bitmaps get no palette; the others get
      // exactly as many entries as their bits can name.
      if (!depth.device && depth.bits <= 8)
        bm.palette.assign(grey.begin(), grey.begin() + (1 << depth.bits));
      // With 24 bits, pixel 1 is 0x030507, whose three bytes differ, so swapped colours show; the
      // mask is needed for the last pixels, where the product passes 0xFFFFFF. The other depths
      // repeat each value three times, which gives runs to pack: with 4 bits, pixels 0 to 2 are 0,
      // 3 to 5 are 1, and pixel 48 starts again at 0.
      for (int n = 0; n < bm.width * bm.height; ++n)
        bm.values.push_back(depth.bits == 24
                                ? static_cast<std::uint32_t>(n * 0x030507) & 0xFFFFFF
                                : static_cast<std::uint32_t>(n / 3 % (1 << depth.bits)));
      HelpSource source;
      source.bitmaps = {bm};
      WriterTopic topic;
      topic.title = "Picture";
      topic.paragraphs.push_back(Para({PictureOf(0, false)}));
      source.topics = {topic};
      LegacyHelp help = ReadLegacyHelp(WriteLegacyHelp(source));
      std::string where = std::to_string(depth.bits) +
                          (depth.device ? " bits device, packing " : " bits, packing ") +
                          std::to_string(packing);
      EXPECT_TRUE(help.problems.empty()) << where << ": " << help.problems.front();
      ASSERT_EQ(help.pictures.size(), 1u) << where;
      const Picture& p = help.pictures[0];
      ASSERT_EQ(p.width, 13) << where;
      ASSERT_EQ(p.height, 7) << where;
      for (std::size_t n = 0; n < p.pixels.size(); ++n) {
        std::uint32_t v = bm.values[n];
        std::uint32_t want = depth.bits == 24 ? v
                             : depth.device ? (depth.bits == 1 ? (v ? 0xFFFFFFu : 0u) : standard[v])
                                            : grey[v];
        ASSERT_EQ(p.pixels[n], want) << where << ", pixel " << n;
      }
    }
}

TEST(LegacyHelp, NotAHelpFileSaysSo) {
  // The last text is given with its length, since it holds a zero byte at which a plain literal
  // would end.
  for (std::string text :
       {std::string(), std::string("hello"), std::string("\x3F\x5F\x03\x00", 4)}) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    LegacyHelp help = ReadLegacyHelp(bytes);
    EXPECT_TRUE(help.topics.empty());
    EXPECT_FALSE(help.problems.empty()) << text.size() << " bytes";
  }
  EXPECT_FALSE(LooksLikeLegacyHelp(std::vector<std::uint8_t>{'h', 'e', 'l', 'p'}));
}

// The file is stored, not packed, so the title stands in it as plain bytes and the record can be
// found by counting back from it.
TEST(LegacyHelp, ADamagedRecordEndsTheTopicsButKeepsThoseBefore) {
  HelpSource source = SampleSource();
  source.packed = false;
  auto bytes = WriteLegacyHelp(source);
  // The second topic's header record: its title follows the record's header and 28 bytes.
  std::string title = "Options";
  auto at = std::search(bytes.begin(), bytes.end(), title.begin(), title.end());
  ASSERT_NE(at, bytes.end());
  // The record's own header takes 21 bytes and the topic's data 28: with the title at byte 1000,
  // the record starts at 951. The search tells capitals from small letters, so "options" in the
  // texts before does not match.
  std::size_t record = static_cast<std::size_t>(at - bytes.begin()) - 21 - 28;
  bytes[record + 16] = 5;  // the length of its first part, shorter than its own header
  LegacyHelp help = ReadLegacyHelp(bytes);
  ExpectUsable(help, "damaged record");
  // The glossary is undamaged, but it comes after the broken record, so it is lost as well.
  ASSERT_EQ(help.topics.size(), 1u);
  EXPECT_EQ(help.topics[0].paragraphs.size(), 3u);
  EXPECT_FALSE(help.problems.empty());
  // The jump into what could not be read leads nowhere, not to the wrong topic.
  EXPECT_EQ(RunWith(help.topics[0].paragraphs[1], "the options")->targetTopic, -1);
}

// One phrase of 4000 characters, named eight times in each of 200 paragraphs, unpacks to 6,400,000
// characters from a small file.
TEST(LegacyHelp, TextThatUnpacksBeyondReasonIsCapped) {
  HelpSource source;
  source.phrasing = WriterPhrases::Table;
  source.phrases = {std::string(4000, 'x')};
  WriterTopic topic;
  topic.title = "Big";
  for (int p = 0; p < 200; ++p)
    topic.paragraphs.push_back(Para({Text(std::string(8 * 4000, 'x'))}));
  source.topics = {topic};
  auto bytes = WriteLegacyHelp(source);
  // Keeps the test meaningful: below 64 KB, the limit checked next is at most about 2.2 million
  // characters, far less than the full text, so it can hold only if the reader stops early.
  ASSERT_LT(bytes.size(), 64u * 1024);
  LegacyHelp help = ReadLegacyHelp(bytes);
  std::size_t text = 0;
  for (const auto& p : help.topics.at(0).paragraphs) text += PlainText(p).size();
  EXPECT_LE(text, 32 * bytes.size() + 64 * 1024);
  // The cap keeps the text read so far and reports a problem, rather than dropping the topic.
  EXPECT_GT(text, 0u);
  EXPECT_FALSE(help.problems.empty());
}

// Every truncation and every single-byte change of the sample files is read without a
// crash or a hang, and what comes back is usable.
TEST(LegacyHelp, EveryTruncationAndByteChangeIsReadSafely) {
  // Packed with either kind of phrases; stored, where a change hits the records themselves;
  // and version 3.0.
  const Variant variants[] = {
      {"packed, phrase table", WriterPhrases::Table, true, false, false},
      {"packed, phrase index", WriterPhrases::IndexImage, true, false, false},
      {"stored", WriterPhrases::None, false, false, false},
      {"version 3.0", WriterPhrases::Table, false, false, true}};
  for (const Variant& v : variants) {
    HelpSource source = SampleSource();
    source.phrasing = v.phrasing;
    source.packed = v.packed;
    source.version30 = v.version30;
    const auto whole = WriteLegacyHelp(source);
    // Stops one byte short of the whole file, because the whole one has no problem to report,
    // while each shorter one must.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      std::vector<std::uint8_t> cut(whole.begin(),
                                    whole.begin() + static_cast<std::ptrdiff_t>(size));
      LegacyHelp help = ReadLegacyHelp(cut);
      ExpectUsable(help, std::string(v.name) + ", cut to " + std::to_string(size));
      ASSERT_FALSE(help.problems.empty()) << v.name << ", cut to " << size;
    }
    // One buffer serves all the changes, and each byte is put back before the next is touched;
    // otherwise the damage would pile up and the message would no longer name the one change that
    // failed.
    std::vector<std::uint8_t> changed = whole;
    for (std::size_t at = 0; at < whole.size(); ++at) {
      // Byte 0x15 becomes 0xEA, 0 and 0x16: all bits turned, nothing, and one too many. The casts
      // bring the sums back from int to a byte, so 0xFF + 1 is 0.
      for (std::uint8_t value : {static_cast<std::uint8_t>(whole[at] ^ 0xFF), std::uint8_t{0},
                                 static_cast<std::uint8_t>(whole[at] + 1)}) {
        changed[at] = value;
        // No problem is asked for here, unlike for the cut files: a change may just give another
        // letter in a text, and a byte that was 0 already stays as it was.
        ExpectUsable(ReadLegacyHelp(changed), std::string(v.name) + ", byte " + std::to_string(at) +
                                                  " = " + std::to_string(value));
      }
      changed[at] = whole[at];
    }
  }
}

}  // namespace
}  // namespace vantera::helpfile
