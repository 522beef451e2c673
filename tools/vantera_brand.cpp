// vantera-brand: makes a product's data directory and writes its branding into its
// settings.ini, enciphering the texts with the branding key the program was built with.
//
//   vantera-brand --product DIR [--create] [--clip FILE] [--logo FILE] [--help-file FILE]
//                 [--set KEY=VALUE]... [--show]
//   vantera-brand --encipher TEXT
//
// Texts (about1..about4, panelname, panelsubtitle) are enciphered; colours
// (slidertopcolor, sliderbottomcolor, optioncolor, backcolor) are given as "#RRGGBB" or as
// stored (hexadecimal BBGGRR); every other key of the settings file is written as given.
// Each write replaces just that key's line, atomically; nothing else in the file changes.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_files.h"
#include "settings/profile.h"
#include "settings/store.h"
#include "settings/values.h"
#include "setup/about.h"
#include "startup/muscle.h"

namespace {

using namespace vantera;

const std::set<std::string_view> kTextKeys = {"about1", "about2", "about3", "about4",
                                              "panelname", "panelsubtitle"};
const std::set<std::string_view> kColourKeys = {"slidertopcolor", "sliderbottomcolor",
                                                "optioncolor", "backcolor"};
const std::set<std::string_view> kPlainKeys = {"mousemove", "cdaudio", "mute", "floatspeed",
                                               "playspeed", "playsize", "avisound", "border",
                                               "midifile", "loopmidi"};

void Usage(std::ostream& out) {
  out << "usage: vantera-brand --product DIR [--create] [--clip FILE] [--logo FILE]\n"
         "                     [--help-file FILE] [--set KEY=VALUE]... [--show]\n"
         "       vantera-brand --encipher TEXT\n"
         "  --product DIR    the product's data directory (<windows directory>/<name>)\n"
         "  --create         make DIR when it does not exist\n"
         "  --clip FILE      install FILE as the clip ~~flogo.avi\n"
         "  --logo FILE      install FILE as the logo ~~logo.bmp (a Windows bitmap)\n"
         "  --help-file FILE install FILE as the help file sshelp.hlp\n"
         "  --set KEY=VALUE  write a settings key; about1..about4, panelname and\n"
         "                   panelsubtitle are enciphered, colours are #RRGGBB or BBGGRR\n"
         "  --show           print the branding entries as the setup dialog reads them\n"
         "  --encipher TEXT  print TEXT enciphered, as a text key stores it\n";
}

bool IsHex(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The stored form of a colour given as "#RRGGBB" or as stored; nothing when it is neither.
std::optional<std::string> ColourValue(std::string_view v) {
  if (v.size() == 7 && v[0] == '#' && IsHex(v.substr(1))) {
    const auto rgb = static_cast<unsigned>(std::stoul(std::string(v.substr(1)), nullptr, 16));
    return FormatColour(Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  }
  if (IsHex(v)) return FormatColour(ParseColour(v));
  return std::nullopt;
}

// The value to store for a key, or an error text.
bool StoredValue(std::string_view key, std::string_view value, std::string& stored,
                 std::string& error) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    error = "a value must be one line";
    return false;
  }
  if (kTextKeys.count(key)) {
    stored = MhEncipher(value, kBrandingKey);
    return true;
  }
  if (kColourKeys.count(key)) {
    if (value.empty()) {
      stored.clear();
      return true;
    }
    const auto c = ColourValue(value);
    if (!c) {
      error = "a colour is #RRGGBB or hexadecimal BBGGRR";
      return false;
    }
    stored = *c;
    return true;
  }
  if (kPlainKeys.count(key)) {
    stored = std::string(value);
    return true;
  }
  error = "not a key of the settings file";
  return false;
}

bool Install(Files& files, const std::string& from, const std::string& to) {
  const auto bytes = files.Read(from);
  if (!bytes) {
    std::cerr << "vantera-brand: cannot read " << from << '\n';
    return false;
  }
  if (!files.Replace(to, *bytes)) {
    std::cerr << "vantera-brand: cannot write " << to << '\n';
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string product, clip, logo, help;
  bool create = false, show = false;
  std::vector<std::pair<std::string, std::string>> sets;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--product") ok = next(product);
    else if (arg == "--clip") ok = next(clip);
    else if (arg == "--logo") ok = next(logo);
    else if (arg == "--help-file") ok = next(help);
    else if (arg == "--encipher") {
      if (i + 1 >= argc || argc != 3) ok = false;
      else {
        const std::string_view text = argv[++i];
        if (text.find_first_of("\r\n") != std::string_view::npos) {
          std::cerr << "vantera-brand: a value must be one line\n";
          return 2;
        }
        std::cout << MhEncipher(text, kBrandingKey) << '\n';
        return 0;
      }
    } else if (arg == "--create") create = true;
    else if (arg == "--show") show = true;
    else if (arg == "--set") {
      std::string kv;
      ok = next(kv);
      const auto eq = kv.find('=');
      if (ok && eq != std::string::npos && eq > 0) sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
      else ok = false;
    } else if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "vantera-brand: bad argument " << arg << '\n';
      Usage(std::cerr);
      return 2;
    }
  }
  if (product.empty()) {
    Usage(std::cerr);
    return 2;
  }
  while (product.size() > 1 && product.back() == '/') product.pop_back();

  // Check every value before anything is written.
  std::vector<std::pair<std::string, std::string>> writes;
  for (const auto& [key, value] : sets) {
    std::string stored, error;
    if (!StoredValue(key, value, stored, error)) {
      std::cerr << "vantera-brand: " << key << ": " << error << '\n';
      return 2;
    }
    writes.emplace_back(key, stored);
  }

  std::error_code ec;
  if (create) std::filesystem::create_directories(product, ec);
  if (!std::filesystem::is_directory(product)) {
    std::cerr << "vantera-brand: no product directory " << product
              << (create ? "" : " (--create makes it)") << '\n';
    return 1;
  }

  posix::PosixFiles files;
  int status = 0;
  if (!logo.empty()) {
    const auto bytes = files.Read(logo);
    if (bytes && bytes->compare(0, 2, "BM") != 0)
      std::cerr << "vantera-brand: warning: " << logo << " is not a Windows bitmap\n";
  }
  if (!clip.empty() && !Install(files, clip, product + "/~~flogo.avi")) status = 1;
  if (!logo.empty() && !Install(files, logo, product + "/" + kLogoFileName)) status = 1;
  if (!help.empty() && !Install(files, help, product + "/" + kHelpFileName)) status = 1;

  SettingsStore store(files, product + "/settings.ini");
  for (const auto& [key, stored] : writes) {
    if (!store.WriteText(key, stored)) {
      std::cerr << "vantera-brand: cannot write " << key << " to " << store.Path() << '\n';
      status = 1;
    }
  }

  if (show) {
    for (std::string_view key : {"panelname", "panelsubtitle", "about1", "about2", "about3", "about4"})
      std::cout << key << ": " << DecipherBranding(store.ReadText(key, "")) << '\n';
    for (std::string_view key : {"slidertopcolor", "sliderbottomcolor", "optioncolor", "backcolor"})
      std::cout << key << ": " << store.ReadText(key, "") << '\n';
  }
  return status;
}
