// The private-profile layer, byte for byte. Every test body runs twice: over the fake
// platform's files and over real files on disk, so that the two can never drift apart.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "ini_backends.h"
#include "settings/profile.h"

namespace vantera {
namespace {

using namespace std::string_literals;
using testing_ini::SameBytes;
using testing_ini::Shown;

template <typename Backend>
class IniConformance : public ::testing::Test {
 protected:
  Backend backend;
  std::string Read(std::string_view section, std::string_view key, std::string_view dflt) {
    return GetPrivateProfileString(backend.files(), backend.Path(), section, key, dflt);
  }
  int ReadInt(std::string_view section, std::string_view key, int dflt) {
    return GetPrivateProfileInt(backend.files(), section, key, dflt, backend.Path());
  }
  bool Write(std::string_view section, std::string_view key, std::string_view value) {
    return WritePrivateProfileString(backend.files(), section, key, value, backend.Path());
  }
};

class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) { return T::kName; }
};

using Backends = ::testing::Types<testing_ini::FakeFilesBackend, testing_ini::PosixFilesBackend>;
TYPED_TEST_SUITE(IniConformance, Backends, BackendNames);

// A file with everything a reader must get right. CRLF throughout.
const std::string kReadFixture =
    "; Vantera settings\r\n"
    "orphan=before any section\r\n"
    "[other]\r\n"
    "mute=from other\r\n"
    "[ Settings ]\r\n"
    "  MouseMove = 1  \r\n"
    "cdaudio=yes\r\n"
    "CDAUDIO=no\r\n"
    "mute=\r\n"
    "floatspeed=   \r\n"
    "playspeed=42A9\r\n"
    "playsize=-1\r\n"
    "about1=\"  quoted  \"\r\n"
    "about2=\"half\r\n"
    "about3=\"\"\r\n"
    "midifile=a = b\r\n"
    ";password=hidden\r\n"
    "  ; border=no\r\n"
    "just some words\r\n"
    "[broken\r\n"
    "backcolor=FF\r\n"
    "panelname=x;y\r\n"
    "\tloopmidi\t=\tyes\t\r\n"
    "[settings]\r\n"
    "avisound=no\r\n"
    "mute=from the duplicate\r\n"
    "[other2]\r\n"
    "border=no\r\n";

TYPED_TEST(IniConformance, ReadsText) {
  this->backend.Put(kReadFixture);
  struct Row {
    const char* section;
    const char* key;
    const char* dflt;
    const char* expected;
  } rows[] = {
      // Names ignore case; blanks around names, in brackets and around "=" are trimmed.
      {"settings", "mousemove", "d", "1"},
      {"SETTINGS", "MOUSEMOVE", "d", "1"},
      {" settings ", "\tmousemove ", "d", "1"},
      {"settings", "loopmidi", "d", "yes"},
      // The first key of a name counts.
      {"settings", "cdaudio", "d", "yes"},
      // Present but empty is the empty text, not the default.
      {"settings", "mute", "no", ""},
      {"settings", "floatspeed", "2", ""},
      // Matching double quotes come off; a lone quote stays.
      {"settings", "about1", "d", "  quoted  "},
      {"settings", "about2", "d", "\"half"},
      {"settings", "about3", "d", ""},
      // The value is everything after the first "=", inner blanks and ";" included.
      {"settings", "midifile", "d", "a = b"},
      {"settings", "panelname", "d", "x;y"},
      // Comments are no keys; absent keys give the default without its trailing blanks.
      {"settings", "password", "", ""},
      {"settings", "password", " none \t ", " none"},
      {"settings", "border", "yes", "yes"},
      // A "[" line without "]" opens no section: the keys after it still belong here.
      {"settings", "backcolor", "d", "FF"},
      // Later sections of the same name are never read.
      {"settings", "avisound", "yes", "yes"},
      // Lines before the first section belong to none; other sections are their own.
      {"settings", "orphan", "d", "d"},
      {"", "orphan", "d", "d"},
      {"other", "mute", "d", "from other"},
      {"other2", "border", "d", "no"},
      {"nosuch", "mute", "dflt", "dflt"},
      // A line without "=" means nothing; an empty key name gives the default.
      {"settings", "just some words", "d", "d"},
      {"settings", "", "d", "d"},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    const std::string got = this->Read(r.section, r.key, r.dflt);
    EXPECT_EQ(got, r.expected) << "row " << row << " [" << r.section << "] " << r.key
                               << ": expected " << Shown(r.expected) << ", got " << Shown(got);
  }
}

TYPED_TEST(IniConformance, ReadsWholeNumbers) {
  // LF endings here, to read the same as CRLF.
  const std::string numbers =
      "[numbers]\n"
      "plus=+1\nblanks=  7  \nquoted=\"12\"\nhuge=99999999999999999999999\n"
      "tiny=-99999999999\nspaced=- 5\nhex=0x1F\nzeros=007\nmax=2147483647\n"
      "min=-2147483648\ntwo=12 34\nsign=-\n";
  this->backend.Put(kReadFixture + numbers);
  struct Row {
    const char* section;
    const char* key;
    int dflt;
    int expected;
  } rows[] = {
      {"settings", "playspeed", 10, 42},  // the leading number of "42A9"
      {"settings", "playsize", 10, -1},
      {"settings", "mousemove", 10, 1},
      {"settings", "mute", 10, 0},  // present and empty: 0, not the default
      {"settings", "floatspeed", 10, 0},
      {"settings", "about3", 10, 0},  // "" in quotes
      {"settings", "cdaudio", 10, 0},  // not a number
      {"settings", "absent", 10, 10},
      {"SETTINGS", "PLAYSPEED", 10, 42},
      {"nosuch", "playspeed", -7, -7},
      {"numbers", "plus", 0, 1},
      {"numbers", "blanks", 0, 7},
      {"numbers", "quoted", 0, 12},
      {"numbers", "huge", 0, INT_MAX},
      {"numbers", "tiny", 0, INT_MIN},
      {"numbers", "spaced", 3, 0},
      {"numbers", "hex", 3, 0},
      {"numbers", "zeros", 3, 7},
      {"numbers", "max", 3, INT_MAX},
      {"numbers", "min", 3, INT_MIN},
      {"numbers", "two", 3, 12},
      {"numbers", "sign", 3, 0},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    const int got = this->ReadInt(r.section, r.key, r.dflt);
    EXPECT_EQ(got, r.expected) << "row " << row << " [" << r.section << "] " << r.key
                               << ": expected " << r.expected << ", got " << got;
  }
}

TYPED_TEST(IniConformance, MissingFileGivesDefaults) {
  EXPECT_EQ(this->Read("settings", "mute", "no  "), "no");
  EXPECT_EQ(this->ReadInt("settings", "playspeed", 10), 10);
  EXPECT_EQ(GetPrivateProfileString(this->backend.files(), "", "settings", "mute", "d"), "d");
  EXPECT_EQ(GetPrivateProfileInt(this->backend.files(), "settings", "mute", 5, ""), 5);
}

TYPED_TEST(IniConformance, ReadsTheFileAfreshOnEveryCall) {
  this->backend.Put("[settings]\r\nmute=no\r\n");
  EXPECT_EQ(this->Read("settings", "mute", "d"), "no");
  this->backend.Put("[settings]\r\nmute=yes\r\n");
  EXPECT_EQ(this->Read("settings", "mute", "d"), "yes");
  ASSERT_TRUE(this->Write("settings", "cdaudio", "yes"));
  this->backend.Put("[settings]\r\n");
  EXPECT_EQ(this->Read("settings", "cdaudio", "d"), "d");
}

// The setup dialog writes its eight keys into a product's file: only those lines change,
// comments, branding keys, spacing and CRLF endings stay as they were.
TYPED_TEST(IniConformance, SetupWriteChangesOnlyItsLines) {
  const std::string before =
      "; ACME edition\r\n"
      "; supplied with the product, do not edit\r\n"
      "\r\n"
      "[settings]\r\n"
      "panelname=8A1F03C4\r\n"
      "panelsubtitle = 77C2  \r\n"
      "about1=\"0A0B0C\"\r\n"
      "slidertopcolor=FF\r\n"
      "  sliderbottomcolor  =  FFFFFF  \r\n"
      "optioncolor=C0C0C0\r\n"
      "MouseMove = 0\r\n"
      "cdaudio=no\r\n"
      "\tmute\t=\tno\r\n"
      "floatspeed=2\r\n"
      "backcolor=FF0000\r\n"
      "password=\r\n"
      "\r\n"
      "; tools below\r\n"
      "[ExtraTool]\r\n"
      "cdaudio=keep\r\n";
  const std::string after =
      "; ACME edition\r\n"
      "; supplied with the product, do not edit\r\n"
      "\r\n"
      "[settings]\r\n"
      "panelname=8A1F03C4\r\n"
      "panelsubtitle = 77C2  \r\n"
      "about1=\"0A0B0C\"\r\n"
      "slidertopcolor=FF\r\n"
      "  sliderbottomcolor  =  FFFFFF  \r\n"
      "optioncolor=C0C0C0\r\n"
      "mousemove=1\r\n"
      "cdaudio=yes\r\n"
      "mute=no\r\n"
      "floatspeed=5\r\n"
      "backcolor=FF\r\n"
      "password=$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0\r\n"
      "playspeed=10\r\n"
      "playsize=9\r\n"
      "\r\n"
      "; tools below\r\n"
      "[ExtraTool]\r\n"
      "cdaudio=keep\r\n";
  this->backend.Put(before);
  const std::pair<const char*, const char*> writes[] = {
      {"mousemove", "1"}, {"cdaudio", "yes"}, {"mute", "no"}, {"floatspeed", "5"},
      {"playspeed", "10"}, {"playsize", "9"}, {"backcolor", "FF"},
      {"password", "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0"},
  };
  for (const auto& [key, value] : writes) EXPECT_TRUE(this->Write("settings", key, value)) << key;
  EXPECT_TRUE(SameBytes(after, this->backend.Get()));
  for (const auto& [key, value] : writes)
    EXPECT_EQ(this->Read("settings", key, "d"), value) << "key " << key;
  EXPECT_EQ(this->Read("ExtraTool", "cdaudio", "d"), "keep");

  // The eight keys in one replacement give the same bytes as eight single writes.
  this->backend.Put(before);
  std::vector<ProfileEntry> batch;
  for (const auto& [key, value] : writes) batch.push_back({key, value});
  EXPECT_TRUE(WritePrivateProfileKeys(this->backend.files(), "settings", batch, this->backend.Path()));
  EXPECT_TRUE(SameBytes(after, this->backend.Get()));
}

TYPED_TEST(IniConformance, WritesTable) {
  const std::optional<std::string> none;
  struct Row {
    std::optional<std::string> before;  // nothing: no file
    const char* section;
    const char* key;
    std::string value;
    bool ok;
    std::optional<std::string> after;
  } rows[] = {
      // A new file, and a new key with the empty value.
      {none, "settings", "mute", "yes", true, "[settings]\r\nmute=yes\r\n"},
      {none, "settings", "password", "", true, "[settings]\r\npassword=\r\n"},
      {"", "settings", "mute", "yes", true, "[settings]\r\nmute=yes\r\n"},
      // Replacing keeps the line's own ending, whatever the others use; names ignore case.
      {"[settings]\nmute=no\n", "settings", "mute", "yes", true, "[settings]\nmute=yes\n"},
      {"[SETTINGS]\r\nMUTE=no\nx=1\r\n", "Settings", "Mute", "yes", true,
       "[SETTINGS]\r\nMute=yes\nx=1\r\n"},
      {"[settings]\r\nmute=no", "settings", "mute", "yes", true, "[settings]\r\nmute=yes"},
      // A new key goes after the section's last line that means something.
      {"[a]\r\nx=1\r\n[settings]\r\nmute=no\r\n; note\r\n\r\n[b]\r\ny=2\r\n", "settings",
       "cdaudio", "yes", true,
       "[a]\r\nx=1\r\n[settings]\r\nmute=no\r\ncdaudio=yes\r\n; note\r\n\r\n[b]\r\ny=2\r\n"},
      {"[settings]\r\n\r\n[b]\r\n", "settings", "mute", "no", true,
       "[settings]\r\nmute=no\r\n\r\n[b]\r\n"},
      {"[settings]\nwords\n\n", "settings", "mute", "no", true, "[settings]\nwords\nmute=no\n\n"},
      // After a last line without a line break, only the missing break is added.
      {"[settings]\r\nmute=no", "settings", "cdaudio", "yes", true,
       "[settings]\r\nmute=no\r\ncdaudio=yes\r\n"},
      {"[settings]", "settings", "cdaudio", "yes", true, "[settings]\r\ncdaudio=yes\r\n"},
      {"[settings]\nmute=no", "settings", "cdaudio", "yes", true,
       "[settings]\nmute=no\ncdaudio=yes\n"},
      // A new section goes at the end, ending its lines like the file's first line.
      {"[other]\nx=1\n", "settings", "mute", "no", true, "[other]\nx=1\n[settings]\nmute=no\n"},
      {"[other]\r\nx=1", "settings", "mute", "no", true,
       "[other]\r\nx=1\r\n[settings]\r\nmute=no\r\n"},
      {"; only a comment", "settings", "mute", "no", true,
       "; only a comment\r\n[settings]\r\nmute=no\r\n"},
      // Only the first of duplicated keys and sections is written.
      {"[settings]\nmute=a\nmute=b\n[settings]\nmute=c\n", "settings", "mute", "z", true,
       "[settings]\nmute=z\nmute=b\n[settings]\nmute=c\n"},
      {"[settings]\nx=1\n[other]\n[settings]\nmute=c\n", "settings", "mute", "z", true,
       "[settings]\nx=1\nmute=z\n[other]\n[settings]\nmute=c\n"},
      // The value is written as given; blanks around it do not survive the next read.
      {none, "settings", "panelname", " a b ", true, "[settings]\r\npanelname= a b \r\n"},
      // A value that is already there leaves the file as it was.
      {"[settings]\r\nmute = yes\r\n", "settings", "mute", "yes", true,
       "[settings]\r\nmute=yes\r\n"},
      {"[settings]\r\nmute=yes\r\n", "settings", "mute", "yes", true, "[settings]\r\nmute=yes\r\n"},
      // Writes that would break the file's lines are refused and change nothing.
      {"[settings]\r\nmute=no\r\n", "settings", "mute", "yes\r\ncdaudio=yes", false,
       "[settings]\r\nmute=no\r\n"},
      {"[settings]\r\nmute=no\r\n", "settings", "mute", "a\nb", false, "[settings]\r\nmute=no\r\n"},
      {"[settings]\r\nmute=no\r\n", "settings", "a=b", "x", false, "[settings]\r\nmute=no\r\n"},
      {"[settings]\r\nmute=no\r\n", "settings", ";mute", "x", false, "[settings]\r\nmute=no\r\n"},
      {"[settings]\r\nmute=no\r\n", "settings", "", "x", false, "[settings]\r\nmute=no\r\n"},
      {"[settings]\r\nmute=no\r\n", "a]b", "mute", "x", false, "[settings]\r\nmute=no\r\n"},
      {"[settings]\r\nmute=no\r\n", "", "mute", "x", false, "[settings]\r\nmute=no\r\n"},
      {none, "settings", "mute", "\n", false, none},
      // A UTF-16 file is not written in single bytes.
      {"\xFF\xFE[\0s\0]\0\r\0\n\0"s, "settings", "mute", "yes", false, "\xFF\xFE[\0s\0]\0\r\0\n\0"s},
      {"\xFE\xFF\0[\0s\0]\0\r\0\n"s, "s", "mute", "yes", false, "\xFE\xFF\0[\0s\0]\0\r\0\n"s},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    TypeParam backend;
    if (r.before) backend.Put(*r.before);
    const bool ok = WritePrivateProfileString(backend.files(), r.section, r.key, r.value, backend.Path());
    EXPECT_EQ(ok, r.ok) << "row " << row << ": expected the write to " << (r.ok ? "succeed" : "fail");
    EXPECT_TRUE(SameBytes(r.after, backend.Get())) << "row " << row;
  }
}

TYPED_TEST(IniConformance, MissingFolderIsNotCreatedAndTheWriteFails) {
  const std::string path = this->backend.MissingFolderPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  EXPECT_FALSE(WritePrivateProfileString(this->backend.files(), "settings", "mute", "yes", path));
  EXPECT_FALSE(this->backend.FolderExists(folder)) << "the folder " << folder << " was created";
  EXPECT_EQ(this->backend.Get(path), std::nullopt);
  EXPECT_FALSE(WritePrivateProfileString(this->backend.files(), "settings", "mute", "yes", ""));
}

// Any bytes in the file: defined reads, a write that changes only its own line.
TYPED_TEST(IniConformance, BadInputTable) {
  const std::string tenMegabytes(10 * 1024 * 1024, 'x');
  struct Row {
    const char* name;
    std::string before;
    std::string mute;  // what "mute" reads, default "dflt"
    std::string after;  // after writing cdaudio=yes
  } rows[] = {
      {"binary junk", "\x7F\x00\xFF junk\r\n[settings]\r\nmute=\xFF\x00\xFE\r\n=orphan\r\n[br\x00ken\r\n"s,
       "\xFF\x00\xFE"s,
       "\x7F\x00\xFF junk\r\n[settings]\r\nmute=\xFF\x00\xFE\r\n=orphan\r\n[br\x00ken\r\ncdaudio=yes\r\n"s},
      {"NUL in a section name", "[sett\x00ings]\r\nmute=yes\r\n"s, "dflt",
       "[sett\x00ings]\r\nmute=yes\r\n[settings]\r\ncdaudio=yes\r\n"s},
      {"10 MB line", "[settings]\r\njunk=" + tenMegabytes + "\r\nmute=yes\r\n", "yes",
       "[settings]\r\njunk=" + tenMegabytes + "\r\nmute=yes\r\ncdaudio=yes\r\n"},
      {"10 MB line without a line break", "[" + tenMegabytes, "dflt",
       "[" + tenMegabytes + "\r\n[settings]\r\ncdaudio=yes\r\n"},
      {"no newline at the end", "[settings]\r\nmute=yes", "yes",
       "[settings]\r\nmute=yes\r\ncdaudio=yes\r\n"},
      {"ends in a bare CR", "[settings]\r\nmute=yes\r", "yes",
       "[settings]\r\nmute=yes\r\ncdaudio=yes\r\n"},
      {"CR-only line endings (one long line)", "[settings]\rmute=yes\r", "dflt",
       "[settings]\rmute=yes\r\ncdaudio=yes\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF[settings]\nmute=yes\n", "yes",
       "\xEF\xBB\xBF[settings]\nmute=yes\ncdaudio=yes\n"},
      {"byte-order mark only", "\xEF\xBB\xBF", "dflt", "\xEF\xBB\xBF[settings]\r\ncdaudio=yes\r\n"},
      {"duplicated sections",
       "[settings]\nmute=first\n[x]\n[SETTINGS]\nmute=second\ncdaudio=no\n", "first",
       "[settings]\nmute=first\ncdaudio=yes\n[x]\n[SETTINGS]\nmute=second\ncdaudio=no\n"},
      {"duplicated keys", "[settings]\ncdaudio=no\nmute=1\nMUTE=2\ncdaudio=maybe\n", "1",
       "[settings]\ncdaudio=yes\nmute=1\nMUTE=2\ncdaudio=maybe\n"},
      {"only blank lines", "\r\n \r\n\t\r\n", "dflt", "\r\n \r\n\t\r\n[settings]\r\ncdaudio=yes\r\n"},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    TypeParam backend;
    backend.Put(r.before);
    auto& files = backend.files();
    const std::string mute = GetPrivateProfileString(files, backend.Path(), "settings", "mute", "dflt");
    EXPECT_EQ(mute, r.mute) << "row " << row << " (" << r.name << "): expected " << Shown(r.mute)
                            << ", got " << Shown(mute);
    EXPECT_EQ(GetPrivateProfileInt(files, "settings", "junk", 4, backend.Path()), r.before.find("junk=") != std::string::npos ? 0 : 4)
        << "row " << row << " (" << r.name << ")";
    EXPECT_TRUE(WritePrivateProfileString(files, "settings", "cdaudio", "yes", backend.Path()))
        << "row " << row << " (" << r.name << ")";
    EXPECT_TRUE(SameBytes(r.after, backend.Get())) << "row " << row << " (" << r.name << ")";
    const std::string cd = GetPrivateProfileString(files, backend.Path(), "settings", "cdaudio", "dflt");
    EXPECT_EQ(cd, "yes") << "row " << row << " (" << r.name << "): expected \"yes\", got " << Shown(cd);
    EXPECT_EQ(GetPrivateProfileString(files, backend.Path(), "settings", "mute", "dflt"), r.mute)
        << "row " << row << " (" << r.name << ")";
  }
}

}  // namespace
}  // namespace vantera
