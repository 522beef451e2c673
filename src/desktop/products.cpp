/*
 * Turns the product files that a look has found into the chooser's list. ProductLook describes
 * what to look for, and ListProducts takes the files that come back, titles them through
 * ProductTitle, tells equal titles apart and sorts them. Titles are compared through Lower, both
 * for equality and for order.
 */
#include "desktop/products.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "settings/data_dir.h"
#include "settings/profile.h"
#include "setup/about.h"

namespace vantera {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// At most `limit` characters of UTF-8 text (a character is its lead byte and the
// continuation bytes after it); control characters become blanks, and blanks at either
// end go.
std::string ListedText(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t characters = 0;
  for (unsigned char c : text) {
    const bool continuation = (c & 0xC0) == 0x80;
    // The cut falls before the lead byte of the first character over the limit, so no character is
    // split.
    if (!continuation && ++characters > limit) break;
    out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string ProductStem(const std::string& path) {
  std::string name = NameOf(path);
  // A dot at the very start is no extension: ".scr" keeps its whole name.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

ProductLookRequest ProductLook(const std::vector<std::string>& folders, const std::string& chosen,
                               const std::string& windowsDir) {
  ProductLookRequest request;
  request.folders = folders;
  if (!chosen.empty()) request.extraPaths.push_back(chosen);
  // The directory is captured by value, because the function may be called after ProductLook has
  // returned.
  request.dataDirOf = [windowsDir](const std::string& path) { return WorkOutDataDirectory(path, windowsDir).dataDir; };
  request.settingsLimit = kProductSettingsLimit;
  return request;
}

std::string ProductTitle(const ProductFile& file) {
  if (file.settings) {
    if (auto stored = ini::Lookup(*file.settings, "settings", "panelname")) {
      std::string title = ListedText(DecipherBranding(*stored), kLongestProductTitle);
      if (!title.empty()) return title;
    }
  }
  return ProductStem(file.path);
}

std::vector<ProductEntry> ListProducts(const std::vector<ProductFile>& files, const std::string& chosen) {
  std::vector<ProductEntry> found;
  std::optional<ProductEntry> chosenWithoutData;
  for (const auto& file : files) {
    if (file.hasDataDir) {
      const std::string title = ProductTitle(file);
      found.push_back({file.path, title, title});
    } else if (file.path == chosen) {
      chosenWithoutData = ProductEntry{file.path, file.path, file.path};
    }
  }
  // Shared titles get the file's name, and where even that is shared, its path.
  using Tell = std::string (*)(const std::string&);
  // Two files titled "Sea", /a/x.scr and /b/x.scr, both become "Sea (x.scr)" in the first pass,
  // and "Sea (/a/x.scr)" and "Sea (/b/x.scr)" in the second. Each pass counts before it changes a
  // title and builds on baseTitle, so additions do not pile up.
  for (Tell tell : {Tell{NameOf}, Tell{[](const std::string& path) { return path; }}}) {
    std::map<std::string, int> uses;
    for (const auto& p : found) ++uses[Lower(p.title)];
    for (auto& p : found)
      if (uses[Lower(p.title)] > 1) p.title = p.baseTitle + " (" + tell(p.path) + ")";
  }
  std::stable_sort(found.begin(), found.end(), [](const ProductEntry& a, const ProductEntry& b) {
    return Lower(a.title) < Lower(b.title);
  });
  // Added after the sort, which would otherwise move it from the end.
  if (chosenWithoutData) found.push_back(*chosenWithoutData);
  return found;
}

}  // namespace vantera
