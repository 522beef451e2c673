// vantera-brand: makes a product's data directory and writes its branding into its
// settings.ini, enciphering the texts with the branding key the program was built with.
//
//   vantera-brand --product DIR [--create] [--clip FILE] [--logo FILE] [--help-file FILE]
//                 [--music FILE] [--set KEY=VALUE]... [--show]
//   vantera-brand --encipher TEXT
//   vantera-brand --help | --version
//
// Texts (about1..about4, panelname, panelsubtitle) are enciphered; colours
// (slidertopcolor, sliderbottomcolor, optioncolor, backcolor) are given as "#RRGGBB" or as
// stored (hexadecimal BBGGRR); every other key of the settings file is written as given.
// Each write replaces just that key's line, atomically; nothing else in the file changes.
// Every value is checked before anything is written. --create gives a new product what
// reads well out of the box (a title from its name, the demo's visible label colours),
// and a folder it made is removed again when a later step fails. The clip and the logo
// are looked at, not refused: a clip without a video track and a logo that is no
// 279 by 63 bitmap get a warning.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "saver/video.h"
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

// What --create writes unless it is given or already there: the demo's label colours
// (navy captions, dark red level names, pale yellow check boxes), which read on the
// dialog's grey where the unset black would not.
const std::pair<std::string_view, std::string_view> kCreatedColours[] = {
    {"slidertopcolor", "800000"}, {"sliderbottomcolor", "80"}, {"optioncolor", "C0FFFF"}};

constexpr int kLogoWidth = 279, kLogoHeight = 63;

void Usage(std::ostream& out) {
  const std::string name = ProgramName(), blank(name.size(), ' ');
  out << "usage: " << name << " --product DIR [--create] [--clip FILE] [--logo FILE]\n"
      << "       " << blank << " [--help-file FILE] [--music FILE] [--set KEY=VALUE]...\n"
      << "       " << blank << " [--show]\n"
      << "       " << name << " --encipher TEXT\n"
      << "       " << name << " --help | --version\n"
      << "  --product DIR    the product's data directory: <windows directory>/<name> for\n"
         "                   the program <name>.scr; a bare name (no \"/\") stands for\n"
         "                   that folder in the Windows directory the program uses\n"
         "                   ($WINDIR, else $XDG_DATA_HOME, else ~/.local/share)\n"
         "  --create         make DIR when it does not exist, with a title from its name\n"
         "                   and visible label colours unless they are given; removed\n"
         "                   again when a later step fails\n"
         "  --clip FILE      install FILE as the clip ~~flogo.avi (warns without a video\n"
         "                   track)\n"
         "  --logo FILE      install FILE as the logo ~~logo.bmp (warns unless it is a\n"
         "                   Windows bitmap of 279 by 63 pixels)\n"
         "  --help-file FILE install FILE (plain text or HTML) as the help file sshelp.hlp\n"
         "  --music FILE     install FILE under its own name as the music and set\n"
         "                   midifile (a MIDI sequence, or a waveform file whose name\n"
         "                   ends in \"wav\")\n"
         "  --set KEY=VALUE  write a settings key (below)\n"
         "  --show           print the branding as the setup dialog reads it\n"
         "  --encipher TEXT  print TEXT enciphered, as a text key stores it\n"
         "\n"
         "keys, with an example each:\n"
         "  panelname=\"Acme Saver\"            the setup dialog's title (enciphered)\n"
         "  panelsubtitle=\"Moving pictures\"   its subtitle (enciphered)\n"
         "  about1=\"Acme Saver 1.0.\"          About paragraphs about1..about4 (enciphered)\n"
         "  slidertopcolor=#000080            the slider captions' colour\n"
         "  sliderbottomcolor=#800000         the slider level names' colour\n"
         "  optioncolor=#FFFFC0               the check boxes' colour\n"
         "  backcolor=#000000                 the show's background colour\n"
         "  floatspeed=2                      1 to 401, larger is slower; 401: no floating\n"
         "  playspeed=10                      1 to 20 tenths of the clip's speed\n"
         "  playsize=10                       1 to 20 tenths of the clip's size; 21: full\n"
         "                                    screen\n"
         "  mousemove=0                       1: moving the mouse does not end the show\n"
         "  cdaudio=no                        yes: the audio CD plays during the show\n"
         "  mute=no                           yes: no clip sound and no music\n"
         "  avisound=yes                      no: the clip's own sound off\n"
         "  border=yes                        yes: a clip that stands still gets a frame\n"
         "  midifile=tune.mid                 the music file in DIR (--music sets it)\n"
         "  loopmidi=yes                      yes: the music plays again after its end\n"
         "  Colours are #RRGGBB, or as stored: hexadecimal BBGGRR.\n";
}

// "#RRGGBB" of a stored colour; empty for an empty value.
std::string ShownColour(std::string_view stored) {
  if (stored.empty()) return "";
  const Colour c = ParseColour(stored);
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", RedOf(c), GreenOf(c), BlueOf(c));
  return text;
}

std::uint32_t Le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// True when a chunk list of a RIFF file, [at, end), holds a stream header of a video
// stream ("strh" starting "vids"), also inside nested lists.
bool HasVideoStream(const std::string& b, std::size_t at, std::size_t end, int depth = 0) {
  while (depth < 4 && at + 8 <= end) {
    const std::string_view id(b.data() + at, 4);
    const std::uint64_t size = Le32(b, at + 4);
    const std::size_t data = at + 8;
    const std::size_t stop = static_cast<std::size_t>(std::min<std::uint64_t>(data + size, end));
    if (id == "LIST" && data + 4 <= stop && HasVideoStream(b, data + 4, stop, depth + 1)) return true;
    if (id == "strh" && data + 4 <= stop && std::string_view(b.data() + data, 4) == "vids") return true;
    at = data + size + (size & 1);
  }
  return false;
}

// A warning about a clip, or nothing when it is an AVI clip with a video track.
std::optional<std::string> ClipWarning(const std::string& b) {
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "AVI ") != 0)
    return "is not an AVI clip, so its video track was not checked";
  if (!HasVideoStream(b, 12, b.size())) return "has no video track; the show would float an empty picture";
  return std::nullopt;
}

// A warning about a logo, or nothing when it is a Windows bitmap of the logo area's size.
std::optional<std::string> LogoWarning(const std::string& b) {
  if (b.size() < 26 || b.compare(0, 2, "BM") != 0) return "is not a Windows bitmap";
  long width = 0, height = 0;
  if (Le32(b, 14) == 12) {  // the old core header: 16-bit sizes
    width = static_cast<unsigned char>(b[18]) | static_cast<unsigned char>(b[19]) << 8;
    height = static_cast<unsigned char>(b[20]) | static_cast<unsigned char>(b[21]) << 8;
  } else {
    width = static_cast<std::int32_t>(Le32(b, 18));
    height = std::labs(static_cast<std::int32_t>(Le32(b, 22)));  // negative: stored top down
  }
  if (width != kLogoWidth || height != kLogoHeight)
    return "is " + std::to_string(width) + " by " + std::to_string(height) + " pixels; the logo area is " +
           std::to_string(kLogoWidth) + " by " + std::to_string(kLogoHeight);
  return std::nullopt;
}

// The setup dialog's title for a product without one: its folder's name, first letter up.
std::string TitleFromName(const std::string& product) {
  std::string name = std::filesystem::path(product).filename().string();
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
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

// Why the last call failed, from the error number it left; `fallback` when it left none.
std::string Reason(int err, const char* fallback) { return err != 0 ? std::strerror(err) : fallback; }

// A file a step installs: read first, so that a missing one stops the tool before it
// writes anything.
struct Source {
  std::string from;
  std::string asName;
  std::string bytes;
};

}  // namespace

int main(int argc, char** argv) {
  std::string product, clip, logo, help, music;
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
    else if (arg == "--music") ok = next(music);
    else if (arg == "--encipher") {
      if (i + 1 >= argc || argc != 3) ok = false;
      else {
        const std::string_view text = argv[++i];
        if (text.find_first_of("\r\n") != std::string_view::npos) {
          std::cerr << ProgramName() << ": a value must be one line\n";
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
    } else if (arg == "--version") {
      std::cout << VersionLine() << '\n';
      return 0;
    } else {
      std::cerr << UnknownOptionLine(arg) << '\n';
      return kUsageStatus;
    }
    if (!ok) {
      std::cerr << UsageProblemLine(arg == "--set"        ? "--set takes KEY=VALUE"
                                    : arg == "--encipher" ? "--encipher takes one TEXT and nothing else"
                                                          : std::string(arg) + " takes a value")
                << '\n';
      return kUsageStatus;
    }
  }
  if (product.empty()) {
    std::cerr << UsageProblemLine("no --product DIR given") << '\n';
    return kUsageStatus;
  }
  while (product.size() > 1 && product.back() == '/') product.pop_back();
  // A bare name is the product's folder in the program's own Windows directory.
  if (product.find('/') == std::string::npos && product != "." && product != "..")
    product = posix::UsersWindowsDirectory() + "/" + product;

  // The music goes under its own name, which the show's command names as one word.
  if (!music.empty()) {
    const std::string name = std::filesystem::path(music).filename().string();
    if (name.empty() || name.find_first_of(" \t\r\n\"") != std::string::npos) {
      std::cerr << ProgramName() << ": " << music << ": a music file's name must be one word\n";
      return 2;
    }
    sets.emplace_back("midifile", name);
  }

  // Check every value and read every file before anything is written.
  std::vector<std::pair<std::string, std::string>> writes;
  for (const auto& [key, value] : sets) {
    std::string stored, error;
    if (!StoredValue(key, value, stored, error)) {
      std::cerr << ProgramName() << ": " << key << ": " << error << '\n';
      return 2;
    }
    writes.emplace_back(key, stored);
  }
  posix::PosixFiles files;
  std::error_code ec, madeError;
  std::vector<Source> sources;
  for (const auto& [from, asName] : {std::pair{clip, std::string(kClipName)}, std::pair{logo, std::string(kLogoFileName)},
                                     std::pair{help, std::string(kHelpFileName)},
                                     std::pair{music, std::filesystem::path(music).filename().string()}}) {
    if (from.empty()) continue;
    errno = 0;
    auto bytes = files.Read(from);
    if (!bytes) {
      const int err = errno != 0 || !std::filesystem::is_directory(from, ec) ? errno : EISDIR;
      std::cerr << ProgramName() << ": cannot read " << from << ": " << Reason(err, "not a regular file") << '\n';
      return 1;
    }
    sources.push_back({from, asName, std::move(*bytes)});
  }
  for (const Source& source : sources) {
    std::optional<std::string> warning;
    if (source.from == clip) warning = ClipWarning(source.bytes);
    else if (source.from == logo) warning = LogoWarning(source.bytes);
    if (warning) std::cerr << ProgramName() << ": warning: " << source.from << ' ' << *warning << '\n';
  }

  // The outermost folder this run makes, which goes again when a later step fails.
  std::filesystem::path made;
  if (create) {
    for (std::filesystem::path p = std::filesystem::absolute(product, ec); !p.empty() && !std::filesystem::exists(p, ec);
         p = p.parent_path())
      made = p;
    if (!std::filesystem::create_directories(product, madeError)) made.clear();
  }
  if (!std::filesystem::is_directory(product, ec)) {
    // The reason: why it could not be made, else why it is no folder.
    std::string reason = madeError ? madeError.message() : ec ? ec.message() : "";
    if (reason.empty()) reason = std::filesystem::exists(product, ec) ? std::strerror(ENOTDIR) : std::strerror(ENOENT);
    std::cerr << ProgramName() << ": no product directory " << product << ": " << reason
              << (create ? "" : " (--create makes it)") << '\n';
    return 1;
  }

  SettingsStore store(files, product + "/settings.ini");
  if (create) {
    // What reads well out of the box, unless given or already there.
    const auto given = [&](std::string_view key) {
      for (const auto& [k, v] : writes)
        if (k == key) return true;
      return store.ReadText(key, "\x01") != "\x01";
    };
    if (!given("panelname")) writes.emplace_back("panelname", MhEncipher(TitleFromName(product), kBrandingKey));
    for (const auto& [key, colour] : kCreatedColours)
      if (!given(key)) writes.emplace_back(key, colour);
  }

  int status = 0;
  for (const Source& source : sources) {
    const std::string to = product + "/" + source.asName;
    errno = 0;
    if (!files.Replace(to, source.bytes)) {
      std::cerr << ProgramName() << ": cannot write " << to << ": " << Reason(errno, "the write failed") << '\n';
      status = 1;
    }
  }
  for (const auto& [key, stored] : writes) {
    errno = 0;
    if (status == 0 && !store.WriteText(key, stored)) {
      std::cerr << ProgramName() << ": cannot write " << key << " to " << store.Path() << ": "
                << Reason(errno, "the write failed") << '\n';
      status = 1;
    }
  }
  if (status != 0 && !made.empty()) {
    // A half-made product is no product.
    std::filesystem::remove_all(made, ec);
    return status;
  }

  if (show) {
    for (std::string_view key : {"panelname", "panelsubtitle", "about1", "about2", "about3", "about4"})
      std::cout << key << ": " << DecipherBranding(store.ReadText(key, "")) << '\n';
    for (std::string_view key : {"slidertopcolor", "sliderbottomcolor", "optioncolor", "backcolor"})
      std::cout << key << ": " << ShownColour(store.ReadText(key, "")) << '\n';
  }
  return status;
}
