// Help pages bounded before layout, and the reader's path through a help book.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "help/help_book.h"
#include "help/html_bounds.h"
#include "unit/legacy_topics.h"

namespace vantera::help {
namespace {

// Matches may overlap, since the search resumes one character after the last hit: "aa" in "aaa"
// counts 2. A prefix such as "<td" counts opening tags with or without attributes but not "</td>",
// which is how the rows below count elements.
std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every element opened is closed, in order: the page is well formed.
bool Balanced(const std::string& html) {
  // A stack of open names. Each name runs from "<" to the first space or ">", and a closing tag
  // must match the top, so "<b><i></b>" fails at "/b" because "i" is still open. Elements without
  // an end tag are skipped by their exact names. A bare "<" in the text would be taken for an
  // element, so this also relies on text brackets being escaped.
  std::vector<std::string> open;
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    const std::size_t end = html.find_first_of(" >", at);
    std::string name = html.substr(at + 1, end - at - 1);
    if (name == "br" || name == "hr" || name == "img") continue;
    if (!name.empty() && name[0] == '/') {
      if (open.empty() || open.back() != name.substr(1)) return false;
      open.pop_back();
    } else {
      open.push_back(name);
    }
  }
  return open.empty();
}

TEST(HtmlBounds, HostilePagesAreHeldWithinTheirBounds) {
  const HtmlLimits limits;
  // Each row pairs a page with what must hold of its bounded form; the loop at the end adds the
  // checks common to all rows.
  struct Row {
    const char* what;
    std::string page;
    std::function<void(const BoundedHtml&)> check;
  } rows[] = {
      {"a thousand cells spanning 65535 columns",
       "<table>" + Repeat("<tr><td colspan=65535>x</td>", 1000) + "</table>",
       [&](const BoundedHtml& b) {
         // The page asks for 1000 x 64 = 64000 places even after each span is held to 64 columns.
         // The area limit counts places, not cells, hence the multiplication by 64 below.
         EXPECT_EQ(Count(b.html, "colspan=\"65535\""), 0u);
         EXPECT_TRUE(b.cut) << "a thousand rows of 64 columns are more places than a page holds";
         EXPECT_LE(Count(b.html, "colspan=\"64\"") * 64, static_cast<std::size_t>(limits.maxCellArea));
       }},
      {"cells held by the spans above push the cells below to the right",
       "<table>" + Repeat("<tr><td colspan=64 rowspan=65535>x", 60) + "</table>",
       [&](const BoundedHtml& b) {
         // The first cell fills all 64 columns and reaches down through all 60 rows, so the other
         // 59 cells find no free column and are not written.
         EXPECT_EQ(Count(b.html, "<td"), 1u) << "the rows below are full";
         EXPECT_NE(b.html.find("rowspan=\"60\""), std::string::npos) << "the span ends with the last row";
       }},
      {"a cell outside a row and a row outside a table", "<td>a</td><tr>b<table><td colspan=2>c</table>",
       [&](const BoundedHtml& b) { EXPECT_NE(b.html.find("ab<table><tr><td colspan=\"2\">c"), std::string::npos) << b.html; }},
      {"more named places than allowed", Repeat("<h2>part</h2><a name=x>y</a>", 3000),
       [&](const BoundedHtml& b) {
         // Anchors made for headings and names given by the page draw on one allowance. The page
         // alternates the two, so the headings kept must come out below the limit while all names
         // together meet it exactly.
         EXPECT_EQ(Count(b.html, " name="), static_cast<std::size_t>(limits.maxAnchors));
         EXPECT_LT(b.headings.size(), static_cast<std::size_t>(limits.maxAnchors));
       }},
      {"a list of twenty thousand items", "<ul>" + Repeat("<li>item", 20000),
       [&](const BoundedHtml& b) {
         EXPECT_TRUE(b.cut);
         EXPECT_LT(Count(b.html, "<li>"), 2100u);
       }},
      {"one paragraph of 1 MB and a run of pictures",
       "<p>" + Repeat("word ", 200000) + "</p><p>" + Repeat("<img src=a.png>", 1000) + "</p>",
       [&](const BoundedHtml& b) {
         // Finds the longest stretch between paragraph separators (U+2029). The written entity
         // "&#8233;" is 7 characters long, so the next stretch starts at at + 7. What follows the
         // last separator is not measured.
         std::size_t longest = 0, from = 0;
         for (std::size_t at = b.html.find("&#8233;"); at != std::string::npos; at = b.html.find("&#8233;", from)) {
           longest = std::max(longest, at - from);
           from = at + 7;
         }
         EXPECT_GT(Count(b.html, "&#8233;"), 200u) << "split into paragraphs";
         EXPECT_LT(longest, 8200u);
       }},
      {"one row of such cells", "<table><tr>" + Repeat("<td colspan=65535>x</td>", 1000) + "</table>",
       [&](const BoundedHtml& b) { EXPECT_EQ(Count(b.html, "<td"), 1u) << "the row is full after one"; }},
      {"more cells than allowed", "<table>" + Repeat("<tr><td>c</td>", 5000) + "</table><p>after</p>",
       [&](const BoundedHtml& b) {
         // Cells past the limit lose their table markup, but reading goes on: the paragraph behind
         // the table must still arrive.
         EXPECT_TRUE(b.cut);
         EXPECT_EQ(Count(b.html, "<td"), static_cast<std::size_t>(limits.maxCells));
         EXPECT_NE(b.html.find("after"), std::string::npos) << "the rest is shown as text";
       }},
      {"tables inside tables", Repeat("<table><tr><td>", 200) + "deep",
       [&](const BoundedHtml& b) {
         // Only the table tags beyond the depth limit are dropped; the text inside the innermost
         // table stays.
         EXPECT_EQ(Count(b.html, "<table"), static_cast<std::size_t>(limits.maxTableDepth));
         EXPECT_NE(b.html.find("deep"), std::string::npos);
       }},
      {"unclosed list items and quotes", Repeat("<ul><li>", 300) + Repeat("<blockquote>", 50) + "x",
       [&](const BoundedHtml& b) { EXPECT_EQ(Count(b.html, "<ul") + Count(b.html, "<blockquote"), 8u); }},
      {"size changes inside each other", Repeat("<big><font size=7>", 100) + "huge",
       [&](const BoundedHtml& b) { EXPECT_EQ(Count(b.html, "<big") + Count(b.html, "<font"), 2u); }},
      {"spans and sizes out of range",
       "<table border=99 cellpadding=100000 width=999999><tr><td rowspan=99999 width=50000>x</td></tr>"
       "<tr><td>z</td></tr></table>"
       "<img src=a.png width=100000 height=-5><font size=+40>y</font>",
       [&](const BoundedHtml& b) {
         // Numbers out of range are moved to the nearest bound instead of being dropped: border 99
         // becomes 4 and height -5 becomes 1. The rowspan of 99999 becomes 2 because the table has
         // just two rows.
         for (const char* kept : {"border=\"4\"", "cellpadding=\"16\"", "width=\"2000\"", "rowspan=\"2\"",
                                  "width=\"2048\"", "height=\"1\""})
           EXPECT_NE(b.html.find(kept), std::string::npos) << kept;
         EXPECT_EQ(b.html.find("size="), std::string::npos) << "a relative size is dropped";
       }},
      {"scripts, styles and their contents",
       "<style>body{font-size:9999px}</style><script>alert(1)</script><p style=\"font-size:9999px\" "
       "onclick=\"x()\">text</p><iframe src=http://x/>inside</iframe><link rel=stylesheet href=a.css>",
       [&](const BoundedHtml& b) {
         // The contents of style, script and iframe go together with their tags, while a paragraph
         // loses only its attributes and keeps its text.
         for (const char* gone : {"9999", "alert", "onclick", "inside", "a.css", "style"})
           EXPECT_EQ(b.html.find(gone), std::string::npos) << gone;
         EXPECT_NE(b.html.find("<p>text</p>"), std::string::npos) << b.html;
       }},
      {"stray brackets and an unfinished tag", "1 < 2 > 0 <b>bold <img src=\"x.png",
       [&](const BoundedHtml& b) {
         // A "<" followed by a blank is text and gets escaped. The picture tag never reaches its
         // ">", so it yields neither an element nor an entry in the picture list, and the open "b"
         // is closed at the end.
         EXPECT_NE(b.html.find("1 &lt; 2 &gt; 0 <b>bold </b>"), std::string::npos) << b.html;
         EXPECT_TRUE(b.pictures.empty());
       }},
      {"one word of 6 MB", "<table><tr><td>" + std::string(6u << 20, 'x'),
       [&](const BoundedHtml& b) {
         // The 2 percent above maxText leaves room for markup and for the breaks put into long
         // words. Finding no 257 equal letters in a row means that no unbroken piece exceeds 256.
         EXPECT_TRUE(b.cut);
         EXPECT_LT(b.html.size(), limits.maxText + limits.maxText / 50);
         EXPECT_EQ(b.html.find(std::string(257, 'x')), std::string::npos) << "a long word gets breaks";
       }},
      {"preformatted lines, each a paragraph already", "<pre>" + Repeat("a line of code\n", 2000) + "</pre>",
       [&](const BoundedHtml& b) { EXPECT_EQ(Count(b.html, "&#8233;"), 0u) << "no line broken where the page has none"; }},
      {"more pictures than allowed", Repeat("<img src=a.png>", 3) + [] {
         // A hundred different names after three uses of a single one, so the limit is tested with
         // distinct pictures and not just with repeats.
         std::string s;
         for (int i = 0; i < 100; ++i) s += "<img src=p" + std::to_string(i) + ".png>";
         return s;
       }(),
       [&](const BoundedHtml& b) { EXPECT_EQ(b.pictures.size(), static_cast<std::size_t>(limits.maxPictures)); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto start = std::chrono::steady_clock::now();
    // No page gets its closing body and html tags, so each row also tests input that ends early.
    // The time bound covers BoundHtml alone, not the checks.
    const BoundedHtml b = BoundHtml("<html><body>" + row.page);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(Balanced(b.html)) << b.html.substr(0, 400);
    row.check(b);
  }
}

TEST(HtmlBounds, TitleKeywordsHeadingsAndPictures) {
  const BoundedHtml b = BoundHtml(
      "<HTML><HEAD><TITLE> Acme &amp; Co\n Help </TITLE><META NAME=Keywords CONTENT=\"speed; colour,  "
      "password \"><style>h1{}</style></HEAD><BODY><H1>Float <i>speed</i></H1><p>x<H2>Pass&eacute;</H2>"
      "<IMG SRC=\"pics/a%20b.png\" ALT=\"[logo]\"><img src=missing.png alt=gone></BODY></HTML>");
  EXPECT_EQ(b.title, "Acme & Co Help");
  // Both ";" and "," separate keywords, and blanks around each word are trimmed.
  EXPECT_EQ(b.keywords, (std::vector<std::string>{"speed", "colour", "password"}));
  ASSERT_EQ(b.headings.size(), 2u);
  // Heading text is kept without its inner markup and with entities decoded, as the next line
  // shows for "&eacute;" in UTF-8.
  EXPECT_EQ(b.headings[0].text, "Float speed");
  EXPECT_EQ(b.headings[1].text, "Pass\xC3\xA9");
  EXPECT_EQ(b.headings[1].level, 2);
  EXPECT_NE(b.html.find("<a name=\"" + b.headings[1].anchor + "\"></a>"), std::string::npos);
  EXPECT_EQ(b.pictures, (std::vector<std::string>{"pics/a%20b.png", "missing.png"}));
  // The second argument lists the pictures that stay; any other picture is replaced by its
  // alternative text. Sources are compared as the page wrote them, with "%20" left undecoded.
  const std::string shown = WithoutPictures(b.html, {"pics/a%20b.png"});
  EXPECT_NE(shown.find("<img src=\"pics/a%20b.png\""), std::string::npos);
  EXPECT_EQ(shown.find("missing.png"), std::string::npos);
  EXPECT_NE(shown.find("gone"), std::string::npos) << "the alternative text stands in";
}

TEST(HelpBook, KindsOfFileAndTheirTitles) {
  auto book = [](const std::string& s) {
    return BookFromFile(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  // A lone E9 byte at the end is not valid UTF-8, so the text is read as Latin-1 and the byte
  // becomes C3 A9.
  const HelpBook text = book("Using the saver\r\nPress F1.\xE9");
  EXPECT_EQ(text.kind, HelpBook::Kind::Text);
  EXPECT_TRUE(text.topics[0].plain);
  EXPECT_EQ(text.topics[0].body, "Using the saver\r\nPress F1.\xC3\xA9") << "Latin-1 read as such";
  EXPECT_EQ(text.title, "");

  // Read as Latin-1, the first letter would turn into C3 83 C2 A9, so its two unchanged bytes
  // prove that cutting a long text does not spoil the choice of encoding.
  const HelpBook huge = book("\xC3\xA9" + std::string(5u << 20, 'w'));
  EXPECT_EQ(huge.topics[0].body.substr(0, 2), "\xC3\xA9") << "still read as UTF-8";
  EXPECT_LT(huge.topics[0].body.size(), (4u << 20) + (4u << 20) / 50);
  EXPECT_NE(huge.topics[0].body.find("than is shown"), std::string::npos);

  const HelpBook page = book("<html><title>Saver Help</title><h1>One</h1><h2>Two</h2></html>");
  EXPECT_EQ(page.kind, HelpBook::Kind::Html);
  EXPECT_EQ(page.title, "Saver Help");
  // The page names no keywords, so its headings serve as such, each leading to the anchor made for
  // that heading.
  ASSERT_EQ(page.keywords.size(), 2u);
  EXPECT_EQ(page.keywords[0].word, "One");
  EXPECT_EQ(page.keywords[0].places, (std::vector<HelpPlace>{{0, "vantera-h1"}}));

  // The length is given because the bytes contain zeros; without it the string would end after
  // three bytes.
  const std::string legacyBytes("\x3F\x5F\x03\x00\x10\x00\x00\x00", 8);
  const HelpBook legacy = book(legacyBytes + std::string(64, '\0'));
  EXPECT_EQ(legacy.kind, HelpBook::Kind::Legacy);
  EXPECT_FALSE(legacy.topics.empty());
}

// Thaana letters, which the window cannot draw (and would search every font for, once per
// look of the text), reach it as replacement marks, in plain text and in pages, headings
// and keywords included; every other letter stays as it is.
TEST(HelpBook, LettersTheWindowCannotDrawBecomeReplacementMarks) {
  const std::string mark = "\xEF\xBF\xBD";
  const std::string thaana = "\xDE\x80\xDE\x9E\xDE\xBF";  // U+0780, U+079E, U+07BF
  EXPECT_EQ(BookFromText("a" + thaana + "\x1c b").topics[0].body, "a" + mark + mark + mark + "\x1c b");
  const HelpBook page = BookFromHtml("<html><h1>" + thaana + "</h1><p><b>x\xDE\x91</b></p></html>");
  // DE is the lead byte of exactly U+0780 to U+07BF, so its absence shows that no Thaana letter is
  // left in the body.
  EXPECT_EQ(page.topics[0].body.find('\xDE'), std::string::npos);
  EXPECT_NE(page.topics[0].body.find("x" + mark), std::string::npos);
  ASSERT_EQ(page.topics[0].sections.size(), 1u);
  EXPECT_EQ(page.topics[0].sections[0].text, mark + mark + mark);
  // Syriac and N'Ko lie on either side of the Thaana block and guard its edges. The lone DE is
  // invalid UTF-8 and has to pass as a Latin-1 letter, not as half of a Thaana one.
  for (const std::string kept : {"\xD7\x90 \xD8\xA7 \xDC\x90 \xDF\x8A \xE0\xA4\x95",  // Hebrew, Arabic, Syriac, N'Ko, Devanagari
                                 "\xDE"})                                      // a lone byte: Latin-1 "Þ"
    EXPECT_EQ(BookFromText(kept).topics[0].body.find(mark), std::string::npos) << kept;
}

// Three topics in a browse sequence; the contents topic holds a jump and a pop-up.
helpfile::LegacyHelp ThreeTopics() {
  helpfile::LegacyHelp h = testing::ThreeLegacyTopics();
  helpfile::Paragraph p;
  // Links name their target by the hash of a context name, which the book resolves to a topic
  // index: "ctx2" ends up as "topic:2". The 12345 below matches no topic.
  helpfile::Run jump{.text = "go <there>", .link = helpfile::LinkKind::Jump, .target = helpfile::ContextHash("ctx2")};
  helpfile::Run popup{.text = "what", .link = helpfile::LinkKind::Popup, .target = helpfile::ContextHash("ctx0")};
  helpfile::Run nowhere{.text = "lost", .link = helpfile::LinkKind::Jump, .target = 12345};
  p.runs = {jump, popup, nowhere};
  h.topics[1].paragraphs = {p};
  // Covers unsorted words, two spellings of one word, and a topic index of 7 where only 0 to 2
  // exist.
  h.keywords = {{"zebra", {2}}, {"Apple", {0, 1}}, {"apple", {2}}, {"bad", {7}}};
  return h;
}

TEST(HelpBook, LegacyTopicsLinksAndKeywords) {
  const HelpBook book = BookFromLegacy(ThreeTopics());
  EXPECT_EQ(book.title, "Acme Help");
  EXPECT_EQ(book.contents, 1);
  const std::string& body = book.topics[1].body;
  EXPECT_NE(body.find("<a href=\"topic:2\""), std::string::npos) << body;
  EXPECT_NE(body.find("go &lt;there&gt;"), std::string::npos);
  EXPECT_NE(body.find("<a href=\"popup:0\""), std::string::npos);
  EXPECT_EQ(Count(body, "<a "), 2u) << "a jump to no topic is plain text";
  ASSERT_EQ(book.keywords.size(), 2u) << "case-blind words merged, a keyword of no topic left out";
  EXPECT_EQ(book.keywords[0].word, "Apple");
  // The merged entry keeps the first spelling and collects the places of both, and it sorts ahead
  // of "zebra" although it was listed later.
  EXPECT_EQ(book.keywords[0].places, (std::vector<HelpPlace>{{0, ""}, {1, ""}, {2, ""}}));
  EXPECT_EQ(book.keywords[1].word, "zebra");

  const auto jump = InsideLink(book, 1, "topic:2");
  ASSERT_TRUE(jump);
  EXPECT_EQ(jump->place.topic, 2);
  EXPECT_FALSE(jump->popup);
  EXPECT_TRUE(InsideLink(book, 1, "popup:0")->popup);
  // With three topics the valid numbers are 0 to 2. A number must be present and fill the whole
  // rest of the link, and addresses outside the book give no place.
  for (const char* out : {"topic:3", "topic:-1", "topic:1x", "popup:", "http://x/", "file:///etc/passwd", "#"})
    EXPECT_FALSE(InsideLink(book, 1, out)) << out;
  EXPECT_EQ(InsideLink(book, 1, "#here")->place, (HelpPlace{1, "here"}));
}

TEST(HelpReader, BackHistoryAndTheBrowseSequence) {
  const HelpBook book = BookFromLegacy(ThreeTopics());
  HelpReader r(book);
  EXPECT_EQ(r.Current(), (HelpPlace{1, ""})) << "starts on the contents topic";
  EXPECT_FALSE(r.CanGoBack());
  // The browse calls only report a neighbour and do not move: the next line still browses from
  // topic 1 and arrives at 2. Go does the moving.
  EXPECT_EQ(r.BrowsePrevious(), (HelpPlace{0, ""}));
  r.Go(*r.BrowseNext());
  EXPECT_EQ(r.Current().topic, 2);
  EXPECT_FALSE(r.BrowseNext()) << "the end of the sequence";
  r.Go({0, ""});
  r.Go({9, ""});  // outside the book: nowhere
  EXPECT_EQ(r.Current().topic, 0);
  // The history lists the latest place first, and the refused move to topic 9 left no entry.
  EXPECT_EQ(r.History(), (std::vector<HelpPlace>{{0, ""}, {2, ""}, {1, ""}}));
  EXPECT_TRUE(r.Back());
  EXPECT_EQ(r.Current().topic, 2);
  EXPECT_TRUE(r.Back());
  EXPECT_EQ(r.Current().topic, 1);
  EXPECT_FALSE(r.Back());
  EXPECT_EQ(r.History().front(), (HelpPlace{1, ""})) << "each place once, the latest first";
  EXPECT_EQ(r.History().size(), 3u);
  // The changing anchor makes all 100 places distinct, so the history grows until its size limit
  // holds it; i % 3 keeps the topic inside the book.
  for (int i = 0; i < 100; ++i) r.Go({i % 3, std::to_string(i)});
  EXPECT_EQ(r.History().size(), HelpReader::kHistorySize);
  EXPECT_EQ(PlaceName(book, {2, ""}), "Topic 2");
}

TEST(HelpReader, HtmlHeadingsAreTheBrowseSequence) {
  const HelpBook book = BookFromHtml("<html><h1>A</h1><h2>B</h2><h2>C</h2></html>");
  // The reader starts at the top of the page, ahead of the first heading. That is why nothing
  // precedes it and the first step forward lands on "A", not "B".
  HelpReader r(book);
  EXPECT_FALSE(r.BrowsePrevious());
  r.Go(*r.BrowseNext());
  EXPECT_EQ(PlaceName(book, r.Current()), "A");
  r.Go(*r.BrowseNext());
  r.Go(*r.BrowseNext());
  EXPECT_EQ(PlaceName(book, r.Current()), "C");
  EXPECT_FALSE(r.BrowseNext());
  r.Go(*r.BrowsePrevious());
  EXPECT_EQ(PlaceName(book, r.Current()), "B");
}

}  // namespace
}  // namespace vantera::help
