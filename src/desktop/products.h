// The products the chooser offers: every "*.scr" file of the Windows directory and of
// the package's system directory that has a data directory, each under its own title.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace vantera {

// How much of a product's settings.ini is read for its title.
constexpr std::size_t kProductSettingsLimit = 64u << 10;
// The longest title listed, in characters.
constexpr std::size_t kLongestProductTitle = 64;

struct ProductEntry {
  std::string path;   // full path of the .scr file
  std::string title;  // as listed
  std::string baseTitle{};  // its own title, before anything was added to tell it apart
  friend bool operator==(const ProductEntry& a, const ProductEntry& b) {
    return a.path == b.path && a.title == b.title;
  }
};

// The look the chooser asks for: the products of those folders and the chosen one
// (listed whatever it has), their data directories in the Windows directory.
ProductLookRequest ProductLook(const std::vector<std::string>& folders, const std::string& chosen,
                               const std::string& windowsDir);

// A product's own title: the setup dialog's title its settings keep ("panelname", as
// vantera-brand writes it), blanks for control characters, at most kLongestProductTitle
// characters; else its file's name without the extension.
std::string ProductTitle(const ProductFile& file);

// What the chooser lists, in the order of the titles (letter case ignored): each file
// with a data directory (a file without one would show nothing); the chosen one without
// a data directory last, by its path, so OK keeps it. Titles that several files share get the file's name in brackets (its path
// where the name is shared too), so every entry can be told apart.
std::vector<ProductEntry> ListProducts(const std::vector<ProductFile>& files, const std::string& chosen);

// The file's name without its folder and extension: "acme" for "/win/acme.scr".
std::string ProductStem(const std::string& path);

}  // namespace vantera
