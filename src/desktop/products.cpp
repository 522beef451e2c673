#include "desktop/products.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace vantera {

namespace {
constexpr std::string_view kPrefix = "SCRNSAVE:";
constexpr std::size_t kLongestTitle = 64;

bool Printable(unsigned char c) { return c >= 0x20 && c != 0x7F; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "acme.scr" from "/win/acme.scr", then without its extension.
std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string StemOf(const std::string& path) {
  std::string name = NameOf(path);
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}
}  // namespace

std::string ModuleTitle(std::string_view bytes) {
  for (std::size_t at = bytes.find(kPrefix); at != std::string_view::npos;
       at = bytes.find(kPrefix, at + 1)) {
    std::size_t end = at + kPrefix.size();
    const std::size_t stop = std::min(bytes.size(), end + kLongestTitle);
    while (end < stop && Printable(static_cast<unsigned char>(bytes[end]))) ++end;
    std::string_view title = bytes.substr(at + kPrefix.size(), end - at - kPrefix.size());
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    while (!title.empty() && title.front() == ' ') title.remove_prefix(1);
    if (!title.empty()) return std::string(title);
  }
  return {};
}

std::vector<ProductEntry> FindProducts(const DesktopServices& services,
                                       const std::vector<std::string>& folders) {
  std::vector<ProductEntry> found;
  std::set<std::string> seen;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    for (const auto& path : services.ListFiles(folder, ".scr")) {
      if (!seen.insert(path).second) continue;
      std::string title;
      if (auto head = services.ReadHead(path, kDescriptionSearchLimit)) title = ModuleTitle(*head);
      const std::string listed = title.empty() ? StemOf(path) : title;
      found.push_back({path, listed, listed});
    }
  }
  // Shared titles get the file's name, and where even that is shared, its path.
  using Tell = std::string (*)(const std::string&);
  for (Tell tell : {Tell{NameOf}, Tell{[](const std::string& path) { return path; }}}) {
    std::map<std::string, int> uses;
    for (const auto& p : found) ++uses[Lower(p.title)];
    for (auto& p : found)
      if (uses[Lower(p.title)] > 1) p.title = p.baseTitle + " (" + tell(p.path) + ")";
  }
  std::stable_sort(found.begin(), found.end(), [](const ProductEntry& a, const ProductEntry& b) {
    return Lower(a.title) < Lower(b.title);
  });
  return found;
}

}  // namespace vantera
