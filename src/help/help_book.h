// A help file as the help window shows it: topics, a contents topic, keywords, and the
// places a reader goes through (Back, History, the browse sequence).
//
// Manual
// ------
// BookFromFile takes the whole file as bytes and never fails: a file in the legacy
// compiled format is read by helpfile::ReadLegacyHelp, a file that looks like HTML is
// bounded by BoundHtml (help/html_bounds.h), anything else is plain text (UTF-8, else
// Windows Latin-1). Every topic's body is either plain text or HTML this code wrote or
// bounded itself, never the file's own markup, and no more than a layout shows at once:
// long paragraphs split, a legacy topic's text and pictures capped, keywords at most
// 20,000 words. What could not be read is named in `problems`; for a page it is also
// said at the end of the contents topic, while a legacy file's topics stay as the file
// has them (the window lists its problems apart).
//
// Links in a topic's HTML: "topic:N" jumps to topic N, "popup:N" shows topic N in a
// pop-up, "#name" is a place in the same topic, "picture:N" (as an image source) is
// the book's picture N; every other link leads out of the file and is the window's
// decision.
//
// HelpReader is the reader's path through one book: where they are, where Back leads,
// what History lists, and what "<<" and ">>" lead to. Plain C++: no toolkit, no files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "help/html_bounds.h"
#include "helpfile/legacy_help.h"

namespace vantera::help {

// A place in a book: a topic, and an anchor inside it (empty: its top).
struct HelpPlace {
  int topic = 0;
  std::string anchor;
  bool operator==(const HelpPlace&) const = default;
};

struct HelpTopic {
  std::string title;                  // UTF-8; may be empty
  std::string body;                   // plain text or HTML, as `plain` says
  bool plain = false;
  std::vector<HtmlHeading> sections;  // places inside the topic (HTML headings)
  int browsePrevious = -1, browseNext = -1;
};

struct HelpKeyword {
  std::string word;
  std::vector<HelpPlace> places;
};

struct HelpBook {
  enum class Kind { Text, Html, Legacy } kind = Kind::Text;
  std::string title;  // the file's own title; empty when it has none
  std::vector<HelpTopic> topics;  // never empty
  int contents = 0;
  std::vector<HelpKeyword> keywords;  // sorted without regard to case, words unique
  std::vector<std::string> pictureSources;  // HTML: the pictures the page names, as written
  std::vector<helpfile::Picture> pictures;  // legacy: the file's own pictures
  std::vector<std::string> problems;
  std::string copyright;  // legacy: the file's own copyright line
  std::string format;     // legacy: what the file is, for the window's About This File
};

HelpBook BookFromFile(std::span<const std::uint8_t> bytes);
HelpBook BookFromText(std::string_view bytes);
HelpBook BookFromHtml(std::string_view bytes);
HelpBook BookFromLegacy(const helpfile::LegacyHelp& legacy);

// A book that only says why the file is not shown (missing, not a file, too large...).
HelpBook BookOfMessage(std::string_view message);

// The name a place goes by in History and Search: the section's heading, else the
// topic's title, else "Untitled topic N".
std::string PlaceName(const HelpBook& book, const HelpPlace& place);

// What a link in a topic leads to inside the book; nothing when it leads out of it.
struct LinkTarget {
  HelpPlace place;
  bool popup = false;
};
std::optional<LinkTarget> InsideLink(const HelpBook& book, int fromTopic, std::string_view href);

class HelpReader {
 public:
  explicit HelpReader(const HelpBook& book);

  const HelpPlace& Current() const { return current_; }
  // Goes to a place (kept for Back and History); a topic outside the book goes nowhere.
  void Go(const HelpPlace& place);
  void GoContents() { Go({book_.contents, {}}); }
  bool CanGoBack() const { return !back_.empty(); }
  // Back to the place shown before this one; false when there is none.
  bool Back();
  // The places shown, most recent first, each once, at most kHistorySize.
  const std::vector<HelpPlace>& History() const { return history_; }
  // The browse sequence around the current place: the topic's own for a legacy file,
  // the headings in page order for HTML; nothing at its ends.
  std::optional<HelpPlace> BrowsePrevious() const;
  std::optional<HelpPlace> BrowseNext() const;

  static constexpr std::size_t kHistorySize = 40;
  static constexpr std::size_t kBackSize = 1000;

 private:
  int SectionIndex() const;  // the current section of the topic, -1: its top
  const HelpBook& book_;
  HelpPlace current_;
  std::vector<HelpPlace> back_;
  std::vector<HelpPlace> history_;
};

}  // namespace vantera::help
