/*
 * Turns the bytes of a help file into a HelpBook and tracks a reader's way through it.
 * BookFromFile picks one of three builders by content, and each fills in topics, keywords and
 * problems. For a legacy file the HTML is built from the inside out, run by run into paragraphs
 * and paragraphs into topics, with one TopicBudget per topic passed down to stop the work at its
 * bounds. Keywords are gathered through KeywordIndex and sorted only after the last is in.
 * HelpReader then moves over the finished book, which it refers to but does not own.
 */
#include "help/help_book.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "help/text_forms.h"

namespace vantera::help {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes of
// UTF-8 letters can be where char is signed.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The keywords of a book as they are gathered: words that differ only in case are one,
// each word found by its lower-case form.
class KeywordIndex {
 public:
  // The list must outlive the index and must not be reordered while words are still being added,
  // since index_ remembers positions in it. SortKeywords therefore runs after the last Add.
  explicit KeywordIndex(std::vector<HelpKeyword>& keywords) : keywords_(keywords) {}
  // Adds a place under a word; past kMaxKeywords words, or kMaxPlaces places of one
  // word, the rest are left out (a search list of more helps nobody).
  void Add(std::string_view word, const HelpPlace& place) {
    if (word.empty()) return;
    // The size of the list before the push is the position the new word will get. A word seen
    // before keeps its old position, and try_emplace leaves that entry alone.
    const auto [at, added] = index_.try_emplace(LowerAscii(word), keywords_.size());
    if (added) {
      if (keywords_.size() >= kMaxKeywords) {
        // Without this the map would keep a position past the end of the list, and the next Add of
        // the same word would index out of range.
        index_.erase(at);
        return;
      }
      // The first spelling met is the one shown: "Print" followed by "PRINT" stays "Print" and
      // gathers the places of both.
      keywords_.push_back({std::string(word), {}});
    }
    auto& places = keywords_[at->second].places;
    // The search for a duplicate is linear, but kMaxPlaces bounds it.
    if (places.size() < kMaxPlaces && std::find(places.begin(), places.end(), place) == places.end())
      places.push_back(place);
  }

  static constexpr std::size_t kMaxKeywords = 20000, kMaxPlaces = 500;

 private:
  std::vector<HelpKeyword>& keywords_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// Sorts pairs of lower-case word and old position, so each word is lowered once rather than at
// every comparison, then moves the keywords into that order.
void SortKeywords(std::vector<HelpKeyword>& keywords) {
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(keywords.size());
  for (std::size_t i = 0; i < keywords.size(); ++i) order.emplace_back(LowerAscii(keywords[i].word), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<HelpKeyword> sorted;
  sorted.reserve(keywords.size());
  for (const auto& [low, i] : order) sorted.push_back(std::move(keywords[i]));
  keywords = std::move(sorted);
}

// Gives a fragment, not a page: BookFromFile inserts it ahead of the closing body tag.
std::string ProblemsHtml(const std::vector<std::string>& problems) {
  if (problems.empty()) return {};
  std::string html = "<hr><p><b>Parts of this help file cannot be read:</b></p><ul>";
  for (const auto& p : problems) html += "<li>" + EscapeHtml(p) + "</li>";
  return html + "</ul>";
}

// What one topic of a legacy file hands the layout: at most kMaxTopicText bytes of text
// and kMaxTopicPictures pictures; a paragraph longer than kTopicBlockBytes (a picture or
// a change of look counting for 64) is split into paragraphs of the same look, since a
// layout lays out a whole paragraph before any of it shows.
struct TopicBudget {
  static constexpr std::size_t kMaxTopicText = 4u << 20, kTopicBlockBytes = 4096;
  static constexpr int kMaxTopicPictures = 256;
  // `text` and `pictures` add up over the whole topic, while `block` starts again with each
  // paragraph and after each split. Only running out of text sets `cut`; pictures past their bound
  // are dropped and the topic goes on.
  std::size_t text = 0, block = 0;
  int pictures = 0;
  bool cut = false;
};

std::string RunHtml(const helpfile::Run& run, const helpfile::LegacyHelp& legacy, HelpBook& book, TopicBudget& budget) {
  // Counted for every run, even one that ends up writing nothing.
  budget.block += 64;
  if (run.picture >= 0) {
    // The range check comes first, so a picture number the file does not have uses up none of the
    // allowance.
    if (run.picture < static_cast<int>(legacy.pictures.size()) && ++budget.pictures <= TopicBudget::kMaxTopicPictures)
      return "<img src=\"picture:" + std::to_string(run.picture) + "\">";
    return {};
  }
  // A run that does not fit is left out whole, not shortened. `cut` then ends the loops in
  // ParagraphHtml and TopicHtml, which still close their tags.
  if (budget.text + run.text.size() > TopicBudget::kMaxTopicText) {
    budget.cut = true;
    return {};
  }
  budget.text += run.text.size();
  budget.block += run.text.size();
  // Long words and lines are broken before escaping, so no break can fall inside an entity such as
  // "&amp;". The <br> tags go in afterwards, or their brackets would be escaped too.
  std::string text = EscapeHtml(BreakLongLines(BreakLongWords(run.text), TopicBudget::kTopicBlockBytes));
  // Line breaks inside a run stay line breaks.
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) {
    text.replace(at, 1, "<br>");
    // Steps over the four characters of "<br>" just written.
    at += 4;
  }
  if (run.bold) text = "<b>" + text + "</b>";
  if (run.italic) text = "<i>" + text + "</i>";
  if (run.underline) text = "<u>" + text + "</u>";
  if (run.sizeHalfPoints > 0) {
    // Half points to whole points, kept between 6 and 36: 25 gives 12, 4 gives 2 and so 6, 100
    // gives 50 and so 36.
    const int points = std::clamp(run.sizeHalfPoints / 2, 6, 36);
    text = "<span style=\"font-size:" + std::to_string(points) + "pt\">" + text + "</span>";
  }
  if (run.link != helpfile::LinkKind::None) {
    // The reader resolves a jump by its context or by its place; a run made elsewhere may
    // name its context only.
    const int topic = run.targetTopic >= 0 ? run.targetTopic : helpfile::TopicFor(legacy, run.target);
    // A target that cannot be resolved to a topic of the book costs the run its link, not its
    // text. The check relies on BookFromLegacy having sized book.topics before any run is written.
    if (topic >= 0 && topic < static_cast<int>(book.topics.size())) {
      const char* scheme = run.link == helpfile::LinkKind::Popup ? "popup:" : "topic:";
      // A pop-up is underlined with dots in the period look; a jump solidly, in green.
      const char* look = run.link == helpfile::LinkKind::Popup ? "text-decoration:underline; color:#008000"
                                                                 : "color:#008000";
      text = "<a href=\"" + std::string(scheme) + std::to_string(topic) + "\" style=\"" + look + "\">" + text + "</a>";
    }
  }
  return text;
}

std::string ParagraphHtml(const helpfile::Paragraph& p, const helpfile::LegacyHelp& legacy, HelpBook& book,
                          TopicBudget& budget) {
  // A twip is 1/1440 inch and a CSS pixel 1/96 inch, hence 15 twips to a pixel: 720 becomes 48.
  // The clamp keeps any measure within 960 pixels either way.
  auto px = [](int twips) { return std::to_string(std::clamp(twips, -14400, 14400) / 15); };
  const char* align = p.align == helpfile::Align::Right    ? "right"
                      : p.align == helpfile::Align::Centre ? "center"
                      : p.align == helpfile::Align::Justify ? "justify"
                                                           : "left";
  std::string html = "<p align=\"" + std::string(align) + "\" style=\"margin-left:" + px(p.leftIndent) +
                     "px; margin-right:" + px(p.rightIndent) + "px; text-indent:" + px(p.firstIndent) +
                     "px; margin-top:" + px(p.spaceBefore) + "px; margin-bottom:" + px(p.spaceAfter) + "px\">";
  budget.block = 0;
  for (const auto& run : p.runs) {
    if (budget.cut) break;
    html += RunHtml(run, legacy, book, budget);
    // Checked between runs only; inside a run BreakLongLines has been given the same bound. With
    // runs of 400 bytes each counts 464, so the ninth brings the block to 4176 and the split
    // follows it.
    if (budget.block >= TopicBudget::kTopicBlockBytes) {
      // U+2029, the paragraph separator: it starts a new paragraph without closing the <p>, so the
      // look carries over.
      html += "&#8233;";
      budget.block = 0;
    }
  }
  return html + "</p>";
}

// A topic's paragraphs; the cells of a table's rows in a table of their own.
std::string TopicHtml(const helpfile::Topic& topic, const helpfile::LegacyHelp& legacy, HelpBook& book,
                      TopicBudget& budget) {
  std::string html;
  int column = -1;  // the cell being written, -1: none
  for (const auto& p : topic.paragraphs) {
    if (budget.cut) break;
    // A paragraph outside any table ends the table still open before it is written.
    if (p.column < 0) {
      if (column >= 0) html += "</td></tr></table>";
      column = -1;
      html += ParagraphHtml(p, legacy, book, budget);
      continue;
    }
    // rowStart is tested before the column, because in a table of one column a new row has the
    // same column number as the last. Columns 0 (row start), 0, 1, 0 (row start) give a first row
    // of two cells, the first holding two paragraphs, and then a second row.
    if (column < 0) html += "<table cellspacing=\"0\" cellpadding=\"2\"><tr><td>";
    else if (p.rowStart) html += "</td></tr><tr><td>";
    else if (p.column != column) html += "</td><td>";
    column = p.column;
    html += ParagraphHtml(p, legacy, book, budget);
  }
  // Reached after a cut as well, so a table broken off by the budget is still closed.
  if (column >= 0) html += "</td></tr></table>";
  return html;
}

}  // namespace

HelpBook BookFromText(std::string_view bytes) {
  HelpBook book;
  book.kind = HelpBook::Kind::Text;
  HelpTopic topic;
  topic.plain = true;
  constexpr std::size_t kMaxText = 4u << 20;  // bytes laid out
  // Converted first, so the bound below counts bytes of UTF-8 and not bytes of the file.
  std::string text = WithoutUndrawnLetters(ToUtf8(bytes));
  const bool cut = text.size() > kMaxText;
  if (cut) {
    // Reading text[end] is in range because the text is longer than kMaxText. Bytes of the form
    // 10xxxxxx continue a character, so a character straddling the bound is dropped whole: if it
    // starts at kMaxText - 1, the text ends there.
    std::size_t end = kMaxText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
    text.resize(end);
  }
  topic.body = BreakLongLines(BreakLongWords(text));
  if (cut)
    book.problems.push_back("The file holds more text than is shown; its first " + std::to_string(kMaxText >> 20) +
                            " MB are.");
  book.topics.push_back(std::move(topic));
  return book;
}

// A page becomes a single topic, number 0, whose headings are its sections. The title and headings
// are copied out of `page` before its HTML and pictures are moved away.
HelpBook BookFromHtml(std::string_view bytes) {
  BoundedHtml page = BoundHtml(WithoutUndrawnLetters(ToUtf8(bytes)));
  HelpBook book;
  book.kind = HelpBook::Kind::Html;
  book.title = page.title;
  HelpTopic topic;
  topic.title = page.title;
  topic.sections = page.headings;
  KeywordIndex index(book.keywords);
  // A heading leads to its own anchor, a keyword of the page to the top of the topic. A word that
  // is both gets both places, the heading first.
  for (const auto& h : page.headings) index.Add(h.text, {0, h.anchor});
  for (const auto& k : page.keywords) index.Add(k, {0, {}});
  SortKeywords(book.keywords);
  topic.body = std::move(page.html);
  book.pictureSources = std::move(page.pictures);
  if (page.cut) book.problems.push_back("The page holds more markup than is laid out; the rest is shown as plain text.");
  book.topics.push_back(std::move(topic));
  return book;
}

HelpBook BookFromLegacy(const helpfile::LegacyHelp& legacy) {
  HelpBook book;
  book.kind = HelpBook::Kind::Legacy;
  book.title = legacy.title;
  book.pictures = legacy.pictures;
  book.problems = legacy.problems;
  book.copyright = legacy.copyright;
  book.format = "a help file of the legacy compiled format, version " + legacy.version + ", its text in code page " +
                std::to_string(legacy.codePage);
  const int count = static_cast<int>(legacy.topics.size());
  // The topics first, so that links can be checked against them.
  book.topics.resize(static_cast<std::size_t>(std::max(count, 1)));
  for (int t = 0; t < count; ++t) {
    const auto& from = legacy.topics[static_cast<std::size_t>(t)];
    auto& topic = book.topics[static_cast<std::size_t>(t)];
    topic.title = from.title;
    // A neighbour outside the file becomes -1, which HelpReader takes as the end of the browse
    // sequence.
    topic.browsePrevious = from.browsePrevious >= 0 && from.browsePrevious < count ? from.browsePrevious : -1;
    topic.browseNext = from.browseNext >= 0 && from.browseNext < count ? from.browseNext : -1;
  }
  for (int t = 0; t < count; ++t) {
    auto& topic = book.topics[static_cast<std::size_t>(t)];
    std::string html = "<html><body>";
    // A new budget for each topic, so a long one takes nothing from those after it.
    TopicBudget budget;
    html += TopicHtml(legacy.topics[static_cast<std::size_t>(t)], legacy, book, budget);
    if (budget.cut)
      book.problems.push_back("Topic " + std::to_string(t + 1) + " holds more text than is shown; its first " +
                              std::to_string(TopicBudget::kMaxTopicText >> 20) + " MB are.");
    // Still without its closing tags; these are added to all topics at the end, the message topic
    // included.
    topic.body = html;
  }
  book.contents = count > 0 && legacy.contentsTopic >= 0 && legacy.contentsTopic < count ? legacy.contentsTopic : 0;
  if (count == 0) {
    std::string html = "<html><body>";
    if (!legacy.title.empty()) html += "<p><b>" + EscapeHtml(legacy.title) + "</b></p>";
    if (!legacy.copyright.empty()) html += "<p>" + EscapeHtml(legacy.copyright) + "</p>";
    html += "<p>This help file holds no topic that can be shown.</p>";
    book.topics[0].body = html;
  }
  // Topic numbers the file does not have are passed over, so a word with no valid topic does not
  // enter the list at all.
  KeywordIndex index(book.keywords);
  for (const auto& k : legacy.keywords)
    for (int t : k.topics)
      if (t >= 0 && t < count) index.Add(k.word, {t, {}});
  SortKeywords(book.keywords);
  for (auto& topic : book.topics) topic.body += "</body></html>";
  return book;
}

HelpBook BookFromFile(std::span<const std::uint8_t> bytes) {
  HelpBook book;
  if (helpfile::LooksLikeLegacyHelp(bytes)) {
    book = BookFromLegacy(helpfile::ReadLegacyHelp(bytes));
  } else {
    // A view of the caller's bytes, not a copy; the builders make their own strings from it.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    book = LooksLikeHtml(text) ? BookFromHtml(text) : BookFromText(text);
  }
  // A legacy file's problems are the window's About This File; a page's are said below it.
  if (!book.problems.empty() && book.kind != HelpBook::Kind::Legacy) {
    auto& contents = book.topics[static_cast<std::size_t>(book.contents)];
    if (contents.plain) {
      contents.body += "\n\nParts of this help file cannot be read:\n";
      for (const auto& p : book.problems) contents.body += "  " + p + "\n";
    } else {
      // The last closing body tag is the one BoundHtml wrote, and the list of problems has to
      // stand before it. Should none be found, the list goes at the end.
      const std::size_t end = contents.body.rfind("</body>");
      contents.body.insert(end == std::string::npos ? contents.body.size() : end, ProblemsHtml(book.problems));
    }
  }
  return book;
}

HelpBook BookOfMessage(std::string_view message) {
  HelpBook book = BookFromText(message);
  // Drops the note on a shortened text, so the book carries the message and nothing else.
  book.problems.clear();
  return book;
}

// An anchor that matches no section, or one whose heading is blank, falls through to the topic's
// title. The book's title serves only when there is a single topic, since with more it would not
// tell them apart. Numbers shown count from 1.
std::string PlaceName(const HelpBook& book, const HelpPlace& place) {
  if (place.topic < 0 || place.topic >= static_cast<int>(book.topics.size())) return {};
  const auto& topic = book.topics[static_cast<std::size_t>(place.topic)];
  if (!place.anchor.empty())
    for (const auto& s : topic.sections)
      if (s.anchor == place.anchor && !s.text.empty()) return s.text;
  if (!topic.title.empty()) return topic.title;
  if (!book.title.empty() && book.topics.size() == 1) return book.title;
  return "Untitled topic " + std::to_string(place.topic + 1);
}

std::optional<LinkTarget> InsideLink(const HelpBook& book, int fromTopic, std::string_view href) {
  auto topicNumber = [&](std::string_view digits) -> std::optional<int> {
    int n = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The digits must be used up entirely and name an existing topic: "12x", "" and "-1" are all
    // refused, the last by the sign check, as from_chars accepts a minus.
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0 ||
        n >= static_cast<int>(book.topics.size()))
      return std::nullopt;
    return n;
  };
  if (href.starts_with("topic:")) {
    if (auto n = topicNumber(href.substr(6))) return LinkTarget{{*n, {}}, false};
    return std::nullopt;
  }
  if (href.starts_with("popup:")) {
    if (auto n = topicNumber(href.substr(6))) return LinkTarget{{*n, {}}, true};
    return std::nullopt;
  }
  // The anchor is passed on without being looked up in the topic's sections. A bare "#" names no
  // place and is not taken as an inside link.
  if (href.starts_with("#") && href.size() > 1) return LinkTarget{{fromTopic, std::string(href.substr(1))}, false};
  return std::nullopt;
}

// The book must outlive the reader. History begins with the contents topic, while Back has nowhere
// to go yet.
HelpReader::HelpReader(const HelpBook& book) : book_(book), current_{book.contents, {}} {
  history_.push_back(current_);
}

void HelpReader::Go(const HelpPlace& place) {
  if (place.topic < 0 || place.topic >= static_cast<int>(book_.topics.size())) return;
  // Without this, following a link to the place already shown would make Back seem to do nothing.
  if (place == current_) return;
  back_.push_back(current_);
  // The oldest step is forgotten first.
  if (back_.size() > kBackSize) back_.erase(back_.begin());
  current_ = place;
  // Taking the place out before putting it in front keeps it listed once: with A, C, B in the
  // list, going to B gives B, A, C.
  history_.erase(std::remove(history_.begin(), history_.end(), place), history_.end());
  history_.insert(history_.begin(), place);
  if (history_.size() > kHistorySize) history_.resize(kHistorySize);
}

// The place being left is not stored for a way forward, though it stays in History. After A, B, C,
// going back shows B, and History reads B, C, A.
bool HelpReader::Back() {
  if (back_.empty()) return false;
  current_ = back_.back();
  back_.pop_back();
  history_.erase(std::remove(history_.begin(), history_.end(), current_), history_.end());
  history_.insert(history_.begin(), current_);
  if (history_.size() > kHistorySize) history_.resize(kHistorySize);
  return true;
}

// The top has an empty anchor and matches no heading, as BoundHtml gives each heading a name.
int HelpReader::SectionIndex() const {
  const auto& sections = book_.topics[static_cast<std::size_t>(current_.topic)].sections;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].anchor == current_.anchor) return static_cast<int>(i);
  return -1;
}

std::optional<HelpPlace> HelpReader::BrowsePrevious() const {
  const auto& topic = book_.topics[static_cast<std::size_t>(current_.topic)];
  if (book_.kind == HelpBook::Kind::Legacy) {
    if (topic.browsePrevious >= 0) return HelpPlace{topic.browsePrevious, {}};
    return std::nullopt;
  }
  const int at = SectionIndex();
  if (at > 0) return HelpPlace{current_.topic, topic.sections[static_cast<std::size_t>(at - 1)].anchor};
  // The first heading is preceded by the top of the topic, and the top by nothing.
  if (at == 0) return HelpPlace{current_.topic, {}};
  return std::nullopt;
}

std::optional<HelpPlace> HelpReader::BrowseNext() const {
  const auto& topic = book_.topics[static_cast<std::size_t>(current_.topic)];
  if (book_.kind == HelpBook::Kind::Legacy) {
    if (topic.browseNext >= 0) return HelpPlace{topic.browseNext, {}};
    return std::nullopt;
  }
  // At the top SectionIndex gives -1, so the next is heading 0. With three headings the way is
  // top, 0, 1, 2 and then nothing; a plain text has no sections and so no next place.
  const int next = SectionIndex() + 1;
  if (next < static_cast<int>(topic.sections.size()))
    return HelpPlace{current_.topic, topic.sections[static_cast<std::size_t>(next)].anchor};
  return std::nullopt;
}

}  // namespace vantera::help
