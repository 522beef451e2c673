/*
 * Reads and edits INI text in memory, with whole-file reads and replacements around it. Lines cuts
 * the contents into spans and Classify gives each span its meaning; Lookup and WithValue both walk
 * those spans under the same section and name rules, so a write replaces the very line a read
 * would have found. The spans and names are views into the contents, which must stay unchanged
 * during a walk. The file-level functions turn a failed lookup into the caller's default, and run
 * a batch of edits over one copy before a single replacement.
 */
#include "settings/profile.h"

#include <string.h>

#include "settings/values.h"

namespace vantera {

namespace {
// LF is not a blank here, so a name passed in with one at its end keeps it and WithValue can
// refuse it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

}  // namespace

namespace ini {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only A to Z are folded, whatever the locale; bytes of accented letters must match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// One line of the file: its text runs from `begin` to `end`; the ending ("\r\n", "\n",
// a CR that ends the file, or nothing) runs from `end` to `next`.
struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// Walks the lines once, from after the byte-order mark to the end of the file.
class Lines {
 public:
  explicit Lines(std::string_view contents)
      : text_(contents), pos_(contents.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0) {}

  // Every successful call moves pos_ past at least one byte, so a walk ends. Contents that end in
  // LF give no extra empty line after it.
  bool Next(Line& line) {
    if (pos_ >= text_.size()) return false;
    line.begin = pos_;
    const std::size_t lf = text_.find('\n', pos_);
    if (lf == std::string_view::npos) {
      line.next = text_.size();
      line.end = text_.size();
    } else {
      line.next = lf + 1;
      line.end = lf;
    }
    // For "a=1\r\nb=2" the first line gets end 3 and next 5. The length test keeps the look-back
    // inside this line when it is empty.
    if (line.end > line.begin && text_[line.end - 1] == '\r') --line.end;
    pos_ = line.next;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
};

enum class Kind { Blank, Comment, Section, Key, Other };

struct Meaning {
  Kind kind = Kind::Other;
  std::string_view name;   // the section or key name, trimmed
  std::string_view value;  // the key's value, trimmed, quotes still on
};

// The order of the tests decides: ";a=b" is a comment and "[a=b" is Other, because both are
// settled before "=" is looked for. The first "=" splits, so "a=b=c" has the value "b=c".
Meaning Classify(std::string_view text) {
  const std::string_view t = Trim(text);
  if (t.empty()) return {Kind::Blank, {}, {}};
  if (t.front() == ';') return {Kind::Comment, {}, {}};
  if (t.front() == '[') {
    // memrchr: a reverse scan that stays fast on a line of many megabytes.
    const void* last = ::memrchr(t.data(), ']', t.size());
    if (!last) return {Kind::Other, {}, {}};
    const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(last) - t.data());
    // The text starts with "[", so close is at least 1 and the subtraction cannot wrap. "[ a ] x"
    // gives close 4 and the name "a"; what follows the bracket is ignored.
    return {Kind::Section, Trim(t.substr(1, close - 1)), {}};
  }
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {Kind::Other, {}, {}};
  return {Kind::Key, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

std::string_view Unquoted(std::string_view value) {
  // Without the size test a lone quote would count as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The line ending new lines get: that of the file's first line, CRLF when there is none.
std::string_view NewLineOf(std::string_view contents) {
  const std::size_t lf = contents.find('\n');
  if (lf == std::string_view::npos) return "\r\n";
  return lf > 0 && contents[lf - 1] == '\r' ? "\r\n" : "\n";
}

// What must follow the first `length` bytes so that a new line can start there.
std::string_view BreakBefore(std::string_view contents, std::size_t length, std::string_view newLine) {
  const std::size_t start = contents.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  // Contents that are empty or hold only the byte-order mark already stand at the start of a line,
  // so they need no break.
  if (length <= start || contents[length - 1] == '\n') return {};
  // A final CR is completed to CRLF, whatever ending the other lines use.
  if (contents[length - 1] == '\r') return "\n";
  return newLine;
}

}  // namespace

std::optional<std::string> Lookup(std::string_view contents, std::string_view section,
                                  std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty()) return std::nullopt;
  Lines lines(contents);
  Line line;
  bool inSection = false;
  while (lines.Next(line)) {
    const Meaning m = Classify(contents.substr(line.begin, line.end - line.begin));
    if (m.kind == Kind::Section) {
      // Any header ends the search, even one that repeats the name, so a key missing from the
      // first such section is not found in a second.
      if (inSection) break;  // the first section of that name has ended
      inSection = SameName(m.name, section);
    } else if (inSection && m.kind == Kind::Key && SameName(m.name, key)) {
      return std::string(Unquoted(m.value));
    }
  }
  return std::nullopt;
}

std::optional<std::string> WithValue(std::string_view contents, std::string_view section,
                                     std::string_view key, std::string_view value) {
  // A file in UTF-16 would be left in two encodings by a line of single bytes.
  if (contents.starts_with("\xFF\xFE") || contents.starts_with("\xFE\xFF")) return std::nullopt;
  section = Trim(section);
  key = Trim(key);
  // These texts would read back as something else: a key ";x" would become a comment, and "a=b"
  // would be split at its own "=".
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) ||
      HasLineBreak(value) || section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[')
    return std::nullopt;

  const std::string_view newLine = NewLineOf(contents);
  std::string keyLine;
  keyLine.reserve(key.size() + 1 + value.size());
  keyLine.append(key).append("=").append(value);

  Lines lines(contents);
  Line line;
  bool inSection = false;
  bool sectionFound = false;
  std::size_t insertAt = 0;  // after the section's last line that means something
  while (lines.Next(line)) {
    const Meaning m = Classify(contents.substr(line.begin, line.end - line.begin));
    if (m.kind == Kind::Section) {
      if (inSection) break;
      if (SameName(m.name, section)) {
        inSection = sectionFound = true;
        insertAt = line.next;
      }
      continue;
    }
    if (!inSection) continue;
    if (m.kind == Kind::Key && SameName(m.name, key)) {
      std::string out;
      out.reserve(contents.size() - (line.end - line.begin) + keyLine.size());
      // The tail is taken from line.end, not line.next, which carries the old line ending over.
      // Indentation and the old spelling of the key go with the replaced text.
      out.append(contents.substr(0, line.begin)).append(keyLine).append(contents.substr(line.end));
      return out;
    }
    // Blank lines and comments do not move the insertion point. In "[s]\na=1\n\n[t]\n" it stays at
    // 8, so a new key lands right after "a=1" and the empty line still separates the sections.
    if (m.kind == Kind::Key || m.kind == Kind::Other) insertAt = line.next;
  }

  std::string out;
  if (sectionFound) {
    // A break is needed only when the insertion point is the end of a file whose last line has no
    // LF.
    const std::string_view lineBreak = BreakBefore(contents, insertAt, newLine);
    out.reserve(contents.size() + lineBreak.size() + keyLine.size() + newLine.size());
    out.append(contents.substr(0, insertAt)).append(lineBreak).append(keyLine).append(newLine);
    out.append(contents.substr(insertAt));
    return out;
  }
  const std::string_view lineBreak = BreakBefore(contents, contents.size(), newLine);
  out.reserve(contents.size() + lineBreak.size() + section.size() + 2 + keyLine.size() +
              2 * newLine.size());
  out.append(contents).append(lineBreak);
  out.append("[").append(section).append("]").append(newLine);
  out.append(keyLine).append(newLine);
  return out;
}

std::optional<long long> LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // The sign must touch the first digit: "- 5" has no number.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  constexpr long long kCap = 100000000000000000LL;  // 1e17: stays far beyond int, never overflows
  long long n = 0;
  // Digits past the cap are consumed but not added. The last step starts below 1e17, so n stays
  // below 1e18 and can be negated without overflow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (n < kCap) n = n * 10 + (text[i] - '0');
  return negative ? -n : n;
}

}  // namespace ini

namespace {
std::optional<std::string> ValueIn(const Files& files, const std::string& path,
                                   std::string_view section, std::string_view key) {
  // An empty path, a failed read and a missing key all give nothing, so callers cannot tell them
  // apart.
  if (path.empty()) return std::nullopt;
  const auto contents = files.Read(path);
  if (!contents) return std::nullopt;
  return ini::Lookup(*contents, section, key);
}
}  // namespace

std::string GetPrivateProfileString(const Files& files, const std::string& path,
                                    std::string_view section, std::string_view key,
                                    std::string_view defaultValue) {
  if (auto value = ValueIn(files, path, section, key)) return std::move(*value);
  return std::string(TrimRight(defaultValue));
}

int GetPrivateProfileInt(const Files& files, std::string_view section, std::string_view key,
                         int defaultValue, const std::string& path) {
  const auto value = ValueIn(files, path, section, key);
  // This is the LeadingNumber of values.h, which gives 0 for text without a number and clamps to
  // int, not the one in ini.
  return value ? LeadingNumber(*value) : defaultValue;
}

bool WritePrivateProfileString(Files& files, std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
  const ProfileEntry entry{key, value};
  return WritePrivateProfileKeys(files, section, std::span(&entry, 1), path);
}

bool WritePrivateProfileKeys(Files& files, std::string_view section,
                             std::span<const ProfileEntry> entries, const std::string& path) {
  if (path.empty()) return false;
  std::optional<std::string> contents = files.Read(path);
  // A file that is there but cannot be read is never overwritten.
  if (!contents && files.FileExists(path)) return false;
  // Keeps an empty file apart from an absent one, since both start from empty contents.
  const bool existed = contents.has_value();
  if (!contents) contents.emplace();
  std::string updated = *contents;
  bool all = true;
  bool any = false;
  for (const ProfileEntry& e : entries) {
    // Each edit works on the result of the one before, so new keys keep their order and a key
    // given twice ends with its last value.
    auto next = ini::WithValue(updated, section, e.key, e.value);
    if (!next) {
      all = false;
      continue;
    }
    updated = std::move(*next);
    any = true;
  }
  // With nothing applied the file is left alone; an empty batch counts as success only if the file
  // could be read.
  if (!any) return entries.empty() && existed;
  if (existed && updated == *contents) return all;
  // Replace comes first in the expression, so a refused key lowers the result without keeping the
  // accepted ones from being written.
  return files.Replace(path, updated) && all;
}

}  // namespace vantera
