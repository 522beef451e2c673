// The products the chooser offers: every "*.scr" file of the Windows directory and of
// the package's system directory, each under the title of its module description.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace vantera {

// How much of a file is searched for its module description.
constexpr std::size_t kDescriptionSearchLimit = 64u << 20;

// The title of the first module description in a file's bytes: "SCRNSAVE:" followed by
// printable characters (at most 64 are taken), trailing blanks dropped. Empty when the
// bytes hold none with a title.
std::string ModuleTitle(std::string_view bytes);

struct ProductEntry {
  std::string path;   // full path of the .scr file
  std::string title;  // as listed
  std::string baseTitle{};  // its description's title, or its name
  friend bool operator==(const ProductEntry& a, const ProductEntry& b) {
    return a.path == b.path && a.title == b.title;
  }
};

// The products of those folders, in the order of their titles (letter case ignored); a
// path listed by an earlier folder is not listed again. A file without a description is
// listed by its name without the extension. Titles that several files share get the
// file's name in brackets (its path where the name is shared too), so every entry can be
// told apart.
std::vector<ProductEntry> FindProducts(const DesktopServices& services,
                                       const std::vector<std::string>& folders);

}  // namespace vantera
