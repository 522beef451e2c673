#include "help/html_bounds.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "help/text_forms.h"

namespace vantera::help {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Blanks collapsed to one space, none at the ends.
std::string Collapse(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (IsSpace(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // names lower case, values raw
  const std::string* Attr(std::string_view n) const {
    for (const auto& [k, v] : attributes)
      if (k == n) return &v;
    return nullptr;
  }
};

// Parses the tag that starts at `at` ('<' followed by a letter or '/'); returns where it
// ends (after '>'), or npos when the input ends first.
std::size_t ParseTag(std::string_view in, std::size_t at, Tag& tag) {
  std::size_t i = at + 1;
  if (i < in.size() && in[i] == '/') {
    tag.closing = true;
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < in.size() && (std::isalnum(static_cast<unsigned char>(in[i])) || in[i] == '-' || in[i] == ':'))
    ++i;
  tag.name = LowerCopy(in.substr(nameStart, i - nameStart));
  while (i < in.size()) {
    while (i < in.size() && (IsSpace(in[i]) || in[i] == '/')) ++i;
    if (i >= in.size()) return std::string_view::npos;
    if (in[i] == '>') return i + 1;
    const std::size_t keyStart = i;
    while (i < in.size() && !IsSpace(in[i]) && in[i] != '>' && in[i] != '=' && in[i] != '/') ++i;
    std::string key = LowerCopy(in.substr(keyStart, i - keyStart));
    if (key.empty()) {  // a stray character such as a quote
      ++i;
      continue;
    }
    while (i < in.size() && IsSpace(in[i])) ++i;
    std::string value;
    if (i < in.size() && in[i] == '=') {
      ++i;
      while (i < in.size() && IsSpace(in[i])) ++i;
      if (i < in.size() && (in[i] == '"' || in[i] == '\'')) {
        const char quote = in[i++];
        const std::size_t end = in.find(quote, i);
        if (end == std::string_view::npos) return std::string_view::npos;
        value = std::string(in.substr(i, end - i));
        i = end + 1;
      } else {
        const std::size_t valueStart = i;
        while (i < in.size() && !IsSpace(in[i]) && in[i] != '>') ++i;
        value = std::string(in.substr(valueStart, i - valueStart));
      }
    }
    if (tag.attributes.size() < 32) tag.attributes.emplace_back(std::move(key), std::move(value));
  }
  return std::string_view::npos;
}

// ---- what is kept ----------------------------------------------------------------------

enum class Kind { Block, Inline, Void, Table, Row, Cell, List, Item, Size };

const std::map<std::string, Kind, std::less<>>& Elements() {
  static const std::map<std::string, Kind, std::less<>> kElements = {
      {"p", Kind::Block},        {"div", Kind::Block},     {"center", Kind::Block},
      {"h1", Kind::Block},       {"h2", Kind::Block},      {"h3", Kind::Block},
      {"h4", Kind::Block},       {"h5", Kind::Block},      {"h6", Kind::Block},
      {"pre", Kind::Block},      {"blockquote", Kind::List}, {"caption", Kind::Block},
      {"b", Kind::Inline},       {"strong", Kind::Inline}, {"i", Kind::Inline},
      {"em", Kind::Inline},      {"u", Kind::Inline},      {"s", Kind::Inline},
      {"tt", Kind::Inline},      {"code", Kind::Inline},   {"span", Kind::Inline},
      {"a", Kind::Inline},       {"font", Kind::Size},     {"big", Kind::Size},
      {"small", Kind::Size},     {"sub", Kind::Size},      {"sup", Kind::Size},
      {"br", Kind::Void},        {"hr", Kind::Void},       {"img", Kind::Void},
      {"table", Kind::Table},    {"tr", Kind::Row},        {"td", Kind::Cell},
      {"th", Kind::Cell},        {"ul", Kind::List},       {"ol", Kind::List},
      {"dl", Kind::List},        {"li", Kind::Item},       {"dt", Kind::Item},
      {"dd", Kind::Item},
  };
  return kElements;
}

// Elements dropped together with everything inside them.
bool DroppedWithContent(std::string_view name) {
  static const std::set<std::string, std::less<>> kDropped = {
      "script", "style", "head", "object", "embed", "applet", "iframe", "frameset",
      "noframes", "form", "select", "textarea", "svg", "math", "template", "noscript"};
  return kDropped.count(name) > 0;
}

std::optional<long> Number(std::string_view v) {
  while (!v.empty() && IsSpace(v.front())) v.remove_prefix(1);
  long n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end == v.data()) return std::nullopt;
  return n;
}

std::string Clamped(std::string_view v, long low, long high) {
  const auto n = Number(v);
  if (!n) return {};
  return std::to_string(std::clamp(*n, low, high));
}

// A width: pixels up to `maxPixels` or a percentage up to 100.
std::string Width(std::string_view v, long maxPixels) {
  const auto n = Number(v);
  if (!n || *n < 0) return {};
  if (v.find('%') != std::string_view::npos) return std::to_string(std::min(*n, 100L)) + "%";
  return std::to_string(std::min(*n, maxPixels));
}

std::string Colour(std::string_view v) {
  if (v.empty() || v.size() > 20) return {};
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '#') return {};
  return std::string(v);
}

std::string OneOf(std::string_view v, std::initializer_list<std::string_view> allowed) {
  const std::string low = LowerCopy(v);
  for (auto a : allowed)
    if (low == a) return low;
  return {};
}

std::string AnchorName(std::string_view v) {
  std::string out;
  for (char c : v.substr(0, std::min<std::size_t>(v.size(), 128)))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':')
      out.push_back(c);
  return out;
}

// What the layout's work costs, in units of one plain element (measured: about 25 us
// each). Places in tables, list items and named places cost the layout more than their
// markup; a table's text is laid out whole, before anything shows.
constexpr long kPlaceWork = 3;
constexpr long kBlockWork = 1;  // a paragraph, on top of its element
constexpr long kItemWork = 10;
constexpr long kAnchorWork = 5;
constexpr long kPictureWork = 2;
constexpr std::size_t kTableTextBytes = 16;  // per unit
constexpr std::size_t kBlockBytes = 4096;     // of a paragraph before it is split
constexpr std::size_t kInlineBytes = 64;      // what a picture or a look counts for in it

class Writer {
 public:
  Writer(std::string_view in, const HtmlLimits& limits) : in_(in), limits_(limits) {}

  BoundedHtml Run() {
    out_.html = "<html><body>";
    std::size_t i = 0;
    while (i < in_.size() && !out_.cut) {
      const char c = in_[i];
      if (c != '<') {
        const std::size_t next = std::min(in_.find('<', i), in_.size());
        if (!Text(in_.substr(i, next - i))) break;
        i = next;
        continue;
      }
      if (in_.compare(i, 4, "<!--") == 0) {
        const std::size_t end = in_.find("-->", i + 4);
        i = end == std::string_view::npos ? in_.size() : end + 3;
        continue;
      }
      if (i + 1 < in_.size() && (in_[i + 1] == '!' || in_[i + 1] == '?')) {
        const std::size_t end = in_.find('>', i);
        i = end == std::string_view::npos ? in_.size() : end + 1;
        continue;
      }
      const bool tagStart = i + 1 < in_.size() &&
                            (std::isalpha(static_cast<unsigned char>(in_[i + 1])) ||
                             (in_[i + 1] == '/' && i + 2 < in_.size() &&
                              std::isalpha(static_cast<unsigned char>(in_[i + 2]))));
      if (!tagStart) {
        Text("<");
        ++i;
        continue;
      }
      Tag tag;
      const std::size_t end = ParseTag(in_, i, tag);
      if (end == std::string_view::npos) break;  // an unfinished tag at the end
      i = end;
      if (tag.closing) {
        Close(tag.name);
        continue;
      }
      if (tag.name == "title") {
        i = RawText(i, "title", &out_.title);
        out_.title = Collapse(DecodeEntities(out_.title));
        continue;
      }
      if (DroppedWithContent(tag.name)) {
        // Inside <head> only the title and the keywords count.
        if (tag.name == "head") {
          i = Head(i);
        } else {
          i = RawText(i, tag.name, nullptr);
        }
        continue;
      }
      if (tag.name == "meta") {
        Meta(tag);
        continue;
      }
      Open(tag);
    }
    if (out_.cut) Rest(i);
    while (!open_.empty()) Pop();
    out_.html += "</body></html>";
    return std::move(out_);
  }

 private:
  struct OpenElement {
    std::string name;
    Kind kind;
  };

  // A cell's claim on the columns below it: from `row` on, for `rows` rows, the columns
  // from `column` on, `columns` of them.
  struct Span {
    int row = 0, rows = 0, column = 0, columns = 1;
  };
  // An open table as the layout will build it: its rows so far, its widest row, the
  // columns the current row has reached, and what cells above still hold.
  struct TableGrid {
    int rows = 0, columns = 0, rowColumns = 0;
    std::vector<Span> held;  // by column
    struct RowSpan {
      std::size_t at, length;  // of ` rowspan="N"` in the page written
      int row, rows;
    };
    std::vector<RowSpan> rowSpans;
  };

  // Skips to the end of an element whose content is not markup; keeps it in `text`.
  std::size_t RawText(std::size_t from, std::string_view name, std::string* text) {
    const std::string closing = "</" + std::string(name);
    std::size_t i = from;
    while (true) {
      const std::size_t at = in_.find("</", i);
      if (at == std::string_view::npos) {
        if (text) *text = std::string(in_.substr(from, std::min<std::size_t>(in_.size() - from, 1024)));
        return in_.size();
      }
      if (LowerCopy(in_.substr(at, closing.size())) == closing) {
        if (text) *text = std::string(in_.substr(from, std::min<std::size_t>(at - from, 1024)));
        const std::size_t end = in_.find('>', at);
        return end == std::string_view::npos ? in_.size() : end + 1;
      }
      i = at + 2;
    }
  }

  // The head: its title and keywords, nothing else.
  std::size_t Head(std::size_t from) {
    std::size_t i = from;
    while (i < in_.size()) {
      const std::size_t at = in_.find('<', i);
      if (at == std::string_view::npos) return in_.size();
      Tag tag;
      const std::size_t end = ParseTag(in_, at, tag);
      if (end == std::string_view::npos) return in_.size();
      i = end;
      if (tag.name == "head" && tag.closing) return i;
      if (tag.name == "body" && !tag.closing) return i;
      if (tag.closing) continue;
      if (tag.name == "title") {
        i = RawText(i, "title", &out_.title);
        out_.title = Collapse(DecodeEntities(out_.title));
      } else if (tag.name == "meta") {
        Meta(tag);
      } else if (tag.name == "script" || tag.name == "style") {
        i = RawText(i, tag.name, nullptr);
      }
    }
    return i;
  }

  void Meta(const Tag& tag) {
    const std::string* name = tag.Attr("name");
    const std::string* content = tag.Attr("content");
    if (!name || !content || LowerCopy(*name) != "keywords") return;
    const std::string words = DecodeEntities(*content);
    std::size_t start = 0;
    while (start <= words.size() && out_.keywords.size() < 1000) {
      std::size_t end = words.find_first_of(",;", start);
      if (end == std::string::npos) end = words.size();
      std::string word = Collapse(std::string_view(words).substr(start, end - start));
      if (!word.empty() && word.size() <= 200) out_.keywords.push_back(std::move(word));
      start = end + 1;
    }
  }

  // False when the text is left for the plain rest (a bound of the layout's work).
  bool Text(std::string_view text) {
    if (text.empty()) return true;
    // A table is laid out whole before anything shows, a line of a <pre> is a paragraph
    // of its own: their text costs work.
    long work = 0;
    if (!tables_.empty()) work += static_cast<long>(text.size() / kTableTextBytes) * TableWeight();
    const bool pre = std::any_of(open_.begin(), open_.end(), [](const auto& o) { return o.name == "pre"; });
    if (pre) work += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    if (!Charge(work)) return false;
    if (text.size() > limits_.maxText - std::min(limits_.maxText, textBytes_)) {
      text = text.substr(0, limits_.maxText - std::min(limits_.maxText, textBytes_));
      out_.cut = true;
    }
    textBytes_ += text.size();
    Put(BreakLongWords(text), pre);
    if (heading_ && headingText_.size() < 400) headingText_.append(text.substr(0, 400));
    return true;
  }

  // Text into the page. Entities stay as written (the layout decodes them); brackets
  // become entities. A paragraph is laid out whole before any of it shows: a long one is
  // split, at a blank past kBlockBytes (or anywhere past twice that), into paragraphs of
  // the same look. In preformatted text each line is a paragraph of its own already.
  void Put(std::string_view text, bool pre = false) {
    for (char c : text) {
      if (pre && c == '\n') blockBytes_ = 0;
      const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      if ((blank && blockBytes_ >= kBlockBytes) ||
          (blockBytes_ >= 2 * kBlockBytes && (static_cast<unsigned char>(c) & 0xC0) != 0x80)) {
        out_.html += "&#8233;";
        blockBytes_ = 0;
        if (blank) continue;
      }
      ++blockBytes_;
      if (c == '<') out_.html += "&lt;";
      else if (c == '>') out_.html += "&gt;";
      else if (c != '\0') out_.html.push_back(c);
    }
  }

  static bool StartsBlock(Kind kind) { return kind != Kind::Inline && kind != Kind::Size && kind != Kind::Void; }

  int CountOf(Kind kind) const {
    return static_cast<int>(std::count_if(open_.begin(), open_.end(), [&](const auto& o) { return o.kind == kind; }));
  }

  // Closes open elements down to the nearest `name` (included), unless one of `stops`
  // comes first; answers whether it was found.
  bool CloseUpTo(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> stops) {
    for (std::size_t k = open_.size(); k-- > 0;) {
      const std::string& n = open_[k].name;
      if (std::find(names.begin(), names.end(), n) != names.end()) {
        while (open_.size() > k) Pop();
        return true;
      }
      if (std::find(stops.begin(), stops.end(), n) != stops.end()) return false;
    }
    return false;
  }

  void Pop() {
    const OpenElement top = open_.back();
    open_.pop_back();
    out_.html += "</" + top.name + ">";
    if (StartsBlock(top.kind)) blockBytes_ = 0;
    if (top.kind == Kind::Table) EndTable();
    if (heading_ && open_.size() == headingAt_) {
      heading_ = false;
      HtmlHeading h;
      h.level = top.name[1] - '0';
      h.text = Collapse(DecodeEntities(headingText_));
      h.anchor = headingAnchor_;
      out_.headings.push_back(std::move(h));
    }
  }

  void Close(std::string_view name) {
    if (name == "br") {  // "</br>" as a line break, as browsers read it
      Tag br;
      br.name = "br";
      Open(br);
      return;
    }
    for (std::size_t k = open_.size(); k-- > 0;)
      if (open_[k].name == name) {
        while (open_.size() > k) Pop();
        return;
      }
  }

  // A table inside a table is laid out again for each measure of the cell it is in:
  // its work counts twice for each table around it.
  long TableWeight() const { return tables_.empty() ? 1 : 1L << (tables_.size() - 1); }

  // The places all tables hold, the open ones as far as they go.
  long Area() const {
    long area = closedArea_;
    for (const auto& t : tables_) area += 1L * t.rows * t.columns;
    return area;
  }

  // A row span reaches no further than the table's last row.
  void EndTable() {
    TableGrid& t = tables_.back();
    for (auto it = t.rowSpans.rbegin(); it != t.rowSpans.rend(); ++it) {
      const int rows = std::min(it->rows, t.rows - it->row);
      out_.html.replace(it->at, it->length, rows > 1 ? " rowspan=\"" + std::to_string(rows) + "\"" : "");
    }
    closedArea_ += 1L * t.rows * t.columns;
    tables_.pop_back();
  }

  // Where the innermost open table is in open_; -1 when none is.
  int InnermostTable() const {
    for (std::size_t k = open_.size(); k-- > 0;)
      if (open_[k].kind == Kind::Table) return static_cast<int>(k);
    return -1;
  }

  // A row goes straight into its table, a cell straight into a row of it (one is opened
  // when the table has none): the layout then sees the grid counted here. False when the
  // tag goes (no table, or a bound reached).
  bool TablePlace(Kind kind) {
    const int table = InnermostTable();
    if (table < 0) return false;
    if (kind == Kind::Row) {
      while (static_cast<int>(open_.size()) > table + 1) Pop();
      return true;
    }
    int row = -1;
    for (std::size_t k = open_.size(); k-- > static_cast<std::size_t>(table) + 1;)
      if (open_[k].kind == Kind::Row) row = static_cast<int>(k);
    if (row >= 0) {
      while (static_cast<int>(open_.size()) > row + 1) Pop();
      return true;
    }
    while (static_cast<int>(open_.size()) > table + 1) Pop();
    if (static_cast<int>(open_.size()) >= limits_.maxDepth || !Budget() || !StartRow()) return false;
    out_.html += "<tr>";
    open_.push_back({"tr", Kind::Row});
    return true;
  }

  bool StartRow() {
    TableGrid& t = tables_.back();
    if (Area() + t.columns > limits_.maxCellArea || !Charge(kPlaceWork * TableWeight() * t.columns)) {
      out_.cut = true;
      return false;
    }
    ++t.rows;
    t.rowColumns = 0;
    return true;
  }

  // The columns a new cell takes in the current row: after those that cells above still
  // hold, at most up to the table's widest; its column span, clamped. False when the row
  // is full (the cell's text joins the last one) or the page has no room left.
  bool PlaceCell(int wanted, int rowSpan, int& columnSpan) {
    TableGrid& t = tables_.back();
    const int row = t.rows - 1;
    while (t.rowColumns < static_cast<int>(t.held.size())) {
      const Span& h = t.held[static_cast<std::size_t>(t.rowColumns)];
      if (h.row + h.rows <= row) break;
      t.rowColumns += std::max(h.columns, 1);
    }
    if (t.rowColumns >= limits_.maxColumns) return false;
    const int column = t.rowColumns;
    columnSpan = std::clamp(wanted, 1, limits_.maxColumns - column);
    const int columns = std::max(t.columns, column + columnSpan);
    const long added = 1L * t.rows * (columns - t.columns);
    if (Area() + added > limits_.maxCellArea || !Charge(kPlaceWork * TableWeight() * added)) {
      out_.cut = true;
      return false;
    }
    t.columns = columns;
    t.rowColumns = column + columnSpan;
    if (static_cast<int>(t.held.size()) < t.rowColumns) t.held.resize(static_cast<std::size_t>(t.rowColumns));
    for (int c = column; c < t.rowColumns; ++c) t.held[static_cast<std::size_t>(c)] = {row, rowSpan, column, columnSpan};
    return true;
  }

  // The layout's work for the page so far; false (and the page cut) past its bound.
  bool Charge(long work) {
    work_ += work;
    if (work_ > limits_.maxWork) {
      out_.cut = true;
      return false;
    }
    return true;
  }

  bool Budget() {
    if (++elements_ > limits_.maxElements) {
      out_.cut = true;
      return false;
    }
    return Charge(1);
  }

  void Open(const Tag& tag) {
    const auto found = Elements().find(tag.name);
    if (found == Elements().end()) return;  // unknown: the tag goes, its text stays
    const Kind kind = found->second;
    const std::string& name = tag.name;

    // What an opening tag closes by itself.
    if (name == "p" || kind == Kind::Table || kind == Kind::List || name == "pre" || name == "hr" ||
        (name.size() == 2 && name[0] == 'h' && std::isdigit(static_cast<unsigned char>(name[1]))))
      CloseUpTo({"p"}, {"td", "th", "li", "dd", "dt", "blockquote", "div", "table", "center"});
    if (name == "li") CloseUpTo({"li"}, {"ul", "ol", "table"});
    if (name == "dt" || name == "dd") CloseUpTo({"dt", "dd"}, {"dl", "table"});
    if (kind == Kind::Cell) CloseUpTo({"td", "th"}, {"tr", "table"});
    if (kind == Kind::Row) CloseUpTo({"tr"}, {"table"});
    if (name.size() == 2 && name[0] == 'h' && std::isdigit(static_cast<unsigned char>(name[1])))
      CloseUpTo({"h1", "h2", "h3", "h4", "h5", "h6"}, {"td", "th", "li", "table"});

    // The bounds of nesting: the tag is dropped, its text stays.
    if (kind != Kind::Void && static_cast<int>(open_.size()) >= limits_.maxDepth) return;
    if (kind == Kind::Table && CountOf(Kind::Table) >= limits_.maxTableDepth) return;
    if (kind == Kind::List && CountOf(Kind::List) >= limits_.maxListDepth) return;
    if (kind == Kind::Size && CountOf(Kind::Size) >= limits_.maxSizeDepth) return;
    if (name == "a" && CountOf(Kind::Inline) > 0 &&
        std::any_of(open_.begin(), open_.end(), [](const auto& o) { return o.name == "a"; }))
      CloseUpTo({"a"}, {});
    if (!Budget()) return;
    if (StartsBlock(kind) && !Charge(kBlockWork)) return;
    if (kind == Kind::Item && !Charge(kItemWork)) return;
    if (name == "img" && !Charge(kPictureWork)) return;
    if ((kind == Kind::Row || kind == Kind::Cell) && !TablePlace(kind)) return;
    if (kind == Kind::Row && !StartRow()) return;

    std::string attrs;
    auto put = [&](std::string_view key, const std::string& value) {
      if (!value.empty()) attrs += " " + std::string(key) + "=\"" + EscapeHtml(value) + "\"";
    };
    auto align = [&] {
      if (const auto* v = tag.Attr("align")) put("align", OneOf(*v, {"left", "right", "center", "justify"}));
    };
    if (name == "a") {
      if (const auto* v = tag.Attr("href")) put("href", v->substr(0, 2048));
      const std::string* place = tag.Attr("name") ? tag.Attr("name") : tag.Attr("id");
      if (place && !AnchorName(*place).empty() && anchors_ < limits_.maxAnchors) {
        ++anchors_;
        if (!Charge(kAnchorWork)) return;
        put("name", AnchorName(*place));
      }
    } else if (name == "img") {
      const std::string* src = tag.Attr("src");
      if (!src || src->empty() || src->size() > 1024) return;
      if (std::find(out_.pictures.begin(), out_.pictures.end(), *src) == out_.pictures.end()) {
        if (static_cast<int>(out_.pictures.size()) >= limits_.maxPictures) return;
        out_.pictures.push_back(*src);
      }
      put("src", *src);
      if (const auto* v = tag.Attr("alt")) put("alt", v->substr(0, 200));
      if (const auto* v = tag.Attr("width")) put("width", Clamped(*v, 1, limits_.maxPictureSide));
      const std::string height = tag.Attr("height") ? Clamped(*tag.Attr("height"), 1, limits_.maxPictureSide) : "";
      put("height", height);
      // The pictures one under another stay within a page height the layout can count.
      picturesHeight_ += height.empty() ? limits_.maxPictureSide : std::stol(height);
      if (picturesHeight_ > limits_.maxPicturesHeight) {
        out_.cut = true;
        return;
      }
      if (const auto* v = tag.Attr("align")) put("align", OneOf(*v, {"left", "right", "middle", "top", "bottom"}));
    } else if (name == "table") {
      if (const auto* v = tag.Attr("border")) put("border", Clamped(*v, 0, 4));
      if (const auto* v = tag.Attr("cellpadding")) put("cellpadding", Clamped(*v, 0, 16));
      if (const auto* v = tag.Attr("cellspacing")) put("cellspacing", Clamped(*v, 0, 16));
      if (const auto* v = tag.Attr("width")) put("width", Width(*v, limits_.maxTableWidth));
      if (const auto* v = tag.Attr("bgcolor")) put("bgcolor", Colour(*v));
      align();
    } else if (kind == Kind::Cell) {
      if (++cells_ > limits_.maxCells) {
        out_.cut = true;
        return;
      }
      int span = 1;
      if (const auto* v = tag.Attr("colspan")) span = static_cast<int>(std::clamp(Number(*v).value_or(1), 1L, 1L * limits_.maxColumns));
      int rows = 1;
      if (const auto* v = tag.Attr("rowspan")) rows = static_cast<int>(std::clamp(Number(*v).value_or(1), 1L, 1L * limits_.maxRowspan));
      if (!PlaceCell(span, rows, span)) return;
      if (span > 1) put("colspan", std::to_string(span));
      if (rows > 1) {
        // Where the attribute will stand in the page, to be cut down when the table ends.
        const std::size_t before = attrs.size();
        put("rowspan", std::to_string(rows));
        tables_.back().rowSpans.push_back(
            {out_.html.size() + 1 + name.size() + before, attrs.size() - before, tables_.back().rows - 1, rows});
      }
      if (const auto* v = tag.Attr("width")) put("width", Width(*v, limits_.maxTableWidth));
      if (const auto* v = tag.Attr("bgcolor")) put("bgcolor", Colour(*v));
      if (const auto* v = tag.Attr("valign")) put("valign", OneOf(*v, {"top", "middle", "bottom"}));
      if (tag.Attr("nowrap")) attrs += " nowrap";
      align();
    } else if (kind == Kind::Row) {
      if (const auto* v = tag.Attr("bgcolor")) put("bgcolor", Colour(*v));
      if (const auto* v = tag.Attr("valign")) put("valign", OneOf(*v, {"top", "middle", "bottom"}));
      align();
    } else if (name == "font") {
      if (const auto* v = tag.Attr("color")) put("color", Colour(*v));
      if (const auto* v = tag.Attr("size"); v && !v->empty() && v->front() != '+' && v->front() != '-')
        put("size", Clamped(*v, 1, 7));
    } else if (name == "ol") {
      if (const auto* v = tag.Attr("start")) put("start", Clamped(*v, 0, 100000));
      if (const auto* v = tag.Attr("type")) put("type", OneOf(*v, {"1", "a", "i"}).empty() ? "" : std::string(v->substr(0, 1)));
    } else if (name == "ul") {
      if (const auto* v = tag.Attr("type")) put("type", OneOf(*v, {"disc", "circle", "square"}));
    } else if (kind == Kind::Block && name != "pre") {
      align();
    }

    // Within a paragraph a picture or a change of look costs the layout as much as a
    // few words of text: a long run of them is split into paragraphs as text is.
    if (!StartsBlock(kind) && name != "hr") {
      if (blockBytes_ >= kBlockBytes) {
        out_.html += "&#8233;";
        blockBytes_ = 0;
      }
      blockBytes_ += kInlineBytes;
    }
    out_.html += "<" + name + attrs + ">";
    if (StartsBlock(kind) || name == "hr") blockBytes_ = 0;
    if (kind == Kind::Void) return;
    open_.push_back({name, kind});
    if (kind == Kind::Table) tables_.emplace_back();
    // A heading past the bound of named places is still a heading, but no place to go to.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && anchors_ < limits_.maxAnchors &&
        Charge(kAnchorWork)) {
      ++anchors_;
      heading_ = true;
      headingAt_ = open_.size() - 1;
      headingText_.clear();
      headingAnchor_ = "vantera-h" + std::to_string(out_.headings.size() + 1);
      out_.html += "<a name=\"" + headingAnchor_ + "\"></a>";
    }
  }

  // After a bound: everything left, tags dropped, as plain paragraphs.
  void Rest(std::size_t from) {
    while (!open_.empty()) Pop();
    out_.html += "<hr><p><i>The rest of this page is shown as plain text.</i></p><p>";
    blockBytes_ = 0;
    std::string plain;
    std::size_t i = from;
    bool blank = false;
    while (i < in_.size() && plain.size() < limits_.maxText) {
      const char c = in_[i];
      if (c == '<') {
        const std::size_t end = in_.find('>', i);
        if (end == std::string_view::npos) break;
        i = end + 1;
        if (!blank) plain.push_back(' ');
        blank = true;
        continue;
      }
      ++i;
      if (IsSpace(c)) {
        if (!blank) plain.push_back(' ');
        blank = true;
        continue;
      }
      blank = false;
      if (c != '\0') plain.push_back(c);
    }
    Put(BreakLongWords(plain));
    out_.html += "</p>";
  }

  std::string_view in_;
  const HtmlLimits& limits_;
  BoundedHtml out_;
  std::vector<OpenElement> open_;
  std::vector<TableGrid> tables_;  // the open tables, innermost last
  long closedArea_ = 0;
  int elements_ = 0, cells_ = 0, anchors_ = 0;
  long work_ = 0;
  long picturesHeight_ = 0;
  std::size_t textBytes_ = 0;
  std::size_t blockBytes_ = 0;  // written since the last paragraph began
  bool heading_ = false;
  std::size_t headingAt_ = 0;  // where the heading being read stands in open_
  std::string headingText_, headingAnchor_;
};

}  // namespace

BoundedHtml BoundHtml(std::string_view html, const HtmlLimits& limits) {
  return Writer(html, limits).Run();
}

std::string WithoutPictures(std::string_view boundedHtml, const std::vector<std::string>& shown) {
  std::vector<std::string> kept;
  for (const auto& s : shown) kept.push_back(EscapeHtml(s));
  // BoundHtml writes every picture as <img src="..." ...> with escaped values.
  auto value = [](std::string_view tag, std::string_view key) -> std::string {
    const std::string find = " " + std::string(key) + "=\"";
    const std::size_t at = tag.find(find);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + find.size();
    const std::size_t end = tag.find('"', from);
    return std::string(tag.substr(from, end == std::string_view::npos ? 0 : end - from));
  };
  std::string out;
  std::size_t i = 0;
  while (i < boundedHtml.size()) {
    const std::size_t at = boundedHtml.find("<img ", i);
    if (at == std::string_view::npos) break;
    const std::size_t end = boundedHtml.find('>', at);
    if (end == std::string_view::npos) break;
    out.append(boundedHtml.substr(i, at - i));
    const std::string_view tag = boundedHtml.substr(at, end + 1 - at);
    if (std::find(kept.begin(), kept.end(), value(tag, "src")) != kept.end()) out.append(tag);
    else out += value(tag, "alt");
    i = end + 1;
  }
  out.append(boundedHtml.substr(i));
  return out;
}

bool LooksLikeHtml(std::string_view bytes) {
  const std::string head = LowerCopy(bytes.substr(0, std::min<std::size_t>(bytes.size(), 2048)));
  std::size_t first = 0;
  while (first < head.size() && IsSpace(head[first])) ++first;
  return head.compare(first, 14, "<!doctype html") == 0 || head.find("<html") != std::string::npos ||
         head.find("<body") != std::string::npos;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string DecodeEntities(std::string_view text) {
  static const std::map<std::string, char32_t, std::less<>> kNamed = {
      {"amp", U'&'},   {"lt", U'<'},     {"gt", U'>'},     {"quot", U'"'},  {"apos", U'\''},
      {"nbsp", 0xA0},  {"copy", 0xA9},   {"reg", 0xAE},    {"trade", 0x2122}, {"eacute", 0xE9},
      {"egrave", 0xE8}, {"agrave", 0xE0}, {"uuml", 0xFC},  {"ouml", 0xF6},  {"auml", 0xE4},
      {"szlig", 0xDF}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    char32_t cp = 0;
    if (!name.empty() && name[0] == '#') {
      unsigned long v = 0;
      const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      const auto digits = name.substr(hex ? 2 : 1);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, hex ? 16 : 10);
      if (ec == std::errc() && end == digits.data() + digits.size() && v > 0 && v < 0x110000 &&
          !(v >= 0xD800 && v < 0xE000))
        cp = static_cast<char32_t>(v);
    } else if (const auto f = kNamed.find(name); f != kNamed.end()) {
      cp = f->second;
    }
    if (cp == 0) {
      out.push_back(text[i++]);
      continue;
    }
    AppendUtf8(out, cp);
    i = semi + 1;
  }
  return out;
}

}  // namespace vantera::help
