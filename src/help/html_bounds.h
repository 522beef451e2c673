// HTML help pages made safe and bounded before any layout sees them.
//
// Manual
// ------
// BoundHtml reads an HTML page of any quality (unclosed tags, stray brackets, binary
// junk) and writes a new, well-formed page of a small set of elements and attributes,
// with every value that drives the layout held within `HtmlLimits`: nesting depth,
// nested tables, lists and size changes, table cells, column and row spans, picture
// sizes and their heights together, the number of elements, pictures and named places,
// the length of words. Tables
// are laid out here as the layout will lay them out (a cell spanning rows takes its
// columns in the rows below): no table grows wider than `maxColumns`, a row span ends
// with the table's last row, and all tables together hold at most `maxCellArea` places
// (rows times columns). What the layout will spend on the page (elements, table places,
// list items, named places, text inside tables and lines of preformatted text, each at
// its measured cost) is held within `maxWork`, so that the page shows at once whatever
// mix of them it holds. Where a bound on
// the amount of markup is reached, the rest of the page follows as plain text (tags
// dropped) after a line that says so, and `cut` is set; text past `maxText` is left out. Nothing is ever loaded, run or resolved here: picture
// sources are collected as written, for the caller to open (or not) by its own rules;
// styles, scripts, frames, forms and objects are dropped with their contents.
//
// Headings get an anchor of their own ("vantera-hN", N from 1 in page order) so a
// window can jump to them, as long as named places are left (`maxAnchors`); their words and those of <meta name="keywords"> are what a
// keyword search offers.
//
// Plain C++: no toolkit, no files. Time and memory are linear in the input's size, and
// what the layout does with the page is bounded by the limits, not by the input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantera::help {

struct HtmlLimits {
  int maxDepth = 24;           // open elements at once
  int maxTableDepth = 3;       // tables inside tables
  int maxListDepth = 8;        // lists and quotes inside each other
  int maxSizeDepth = 2;        // <big>, <small>, <sub>, <sup>, <font size> inside each other
  int maxElements = 20000;     // elements written
  int maxCells = 2000;         // table cells in the page
  int maxColumns = 64;         // columns of one table, spans included
  int maxRowspan = 64;
  int maxCellArea = 8000;      // rows times columns, all tables together
  int maxAnchors = 1000;       // named places (headings' own included)
  long maxWork = 20000;        // the layout's work, in units of one plain element
  int maxPictures = 64;        // distinct picture sources
  int maxPictureSide = 2048;   // pixels, for width and height attributes
  int maxTableWidth = 2000;    // pixels, for width attributes
  long maxPicturesHeight = 1000000;  // pixels, the pictures' heights added (no height: maxPictureSide)
  std::size_t maxText = 4u << 20;  // bytes of text laid out
};

struct HtmlHeading {
  int level = 1;       // 1 to 6
  std::string text;    // UTF-8, blanks collapsed, entities decoded
  std::string anchor;  // the anchor BoundHtml put before it
};

struct BoundedHtml {
  std::string title;                  // the page's <title>, decoded; empty when none
  std::string html;                   // the page to lay out
  std::vector<HtmlHeading> headings;  // in page order
  std::vector<std::string> keywords;  // from <meta name="keywords" content="a, b">
  std::vector<std::string> pictures;  // distinct <img src> values as written, in order
  bool cut = false;                   // a bound was reached; the rest is plain text
};

BoundedHtml BoundHtml(std::string_view html, const HtmlLimits& limits = {});

// A bounded page with the pictures whose sources are not in `shown` replaced by their
// alternative text (nothing when they have none).
std::string WithoutPictures(std::string_view boundedHtml, const std::vector<std::string>& shown);

// True when the bytes look like an HTML page rather than plain text.
bool LooksLikeHtml(std::string_view bytes);

// Text for an HTML page: &, <, > and " written as entities.
std::string EscapeHtml(std::string_view text);

// The common named entities and numeric ones decoded to UTF-8; others kept as written.
std::string DecodeEntities(std::string_view text);

}  // namespace vantera::help
