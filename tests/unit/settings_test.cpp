// The data directory and product code, the value forms, and the store over the fake.
#include <gtest/gtest.h>

#include <climits>

#include "fake/fake_platform.h"
#include "settings/data_dir.h"
#include "settings/store.h"
#include "settings/values.h"

namespace vantera {
namespace {

TEST(DataDirectory, FromProgramPathAndWindowsDirectory) {
  struct Row {
    const char* exeName;
    const char* windowsDir;
    const char* dataDir;
    const char* productCode;
  } rows[] = {
      {"/opt/vantera/vantera.scr", "/win", "/win/vantera", "VANTERA"},
      {"/opt/SHOW.SCR", "/win", "/win/SHOW", "SHOW"},
      // A Windows directory that already ends in the separator gets no second one.
      {"/opt/acme.scr", "/win/", "/win/acme", "ACME"},
      {"/opt/acme.scr", "/", "/acme", "ACME"},
      // No separator at all: the base name is empty, the data directory is the Windows
      // directory itself.
      {"vantera.scr", "/win", "/win/", ""},
      // The last four characters go, whatever they are.
      {"/opt/c.d.scr", "/win", "/win/c.d", "C.D"},
      {"/opt/x.exe2", "/win", "/win/x.", "X."},
      {"/opt/acme", "/win", "/win/", ""},
      {"/scr", "/win", "/win/", ""},
      {"", "/win", "/win/", ""},
      // Capitals for ASCII letters only; other bytes stay as they are.
      {"/opt/\xC3\xBC" "ber-1.scr", "/win", "/win/\xC3\xBC" "ber-1", "\xC3\xBC" "BER-1"},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    const auto where = WorkOutDataDirectory(r.exeName, r.windowsDir);
    EXPECT_EQ(where.dataDir, r.dataDir) << "row " << row << " (" << r.exeName << ")";
    EXPECT_EQ(where.productCode, r.productCode) << "row " << row << " (" << r.exeName << ")";
  }
}

TEST(ValueForms, WholeNumbers) {
  const std::pair<long long, const char*> formatted[] = {
      {0, "0"}, {10, "10"}, {401, "401"}, {-1, "-1"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& [n, text] : formatted) EXPECT_EQ(FormatNumber(n), text);

  const std::pair<const char*, int> read[] = {
      {"12", 12},   {" 12", 12},  {"\t7x", 7},  {"12abc", 12},        {"abc", 0},
      {"", 0},      {"-3", -3},   {"+4", 4},    {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
      {"- 3", 0},   {"0x10", 0},  {"007", 7},
  };
  int row = 0;
  for (const auto& [text, n] : read) {
    ++row;
    EXPECT_EQ(LeadingNumber(text), n) << "row " << row << " (\"" << text << "\")";
  }
}

TEST(ValueForms, ColoursBothWays) {
  // Upper-case hexadecimal without prefix or leading zeros, and back.
  const std::pair<Colour, const char*> both[] = {
      {colours::kBlack, "0"},  {Rgb(255, 0, 0), "FF"},     {Rgb(0, 0, 255), "FF0000"},
      {colours::kWhite, "FFFFFF"}, {Rgb(0, 255, 0), "FF00"}, {0x123456, "123456"},
      {Rgb(1, 0, 0), "1"},
  };
  int row = 0;
  for (const auto& [colour, text] : both) {
    ++row;
    EXPECT_EQ(FormatColour(colour), text) << "row " << row;
    EXPECT_EQ(ParseColour(text), colour) << "row " << row;
  }
  // Reading only: lower case, junk, and more than the colour's 24 bits.
  const std::pair<const char*, Colour> read[] = {
      {"ff", 0xFF},      {"fF00aB", 0xFF00AB}, {"", 0},          {"xyz", 0},
      {"0xFF", 0},       {"FFZZ", 0xFF},       {" FF", 0xFF},    {"-1", 0},
      {"FFFFFFFF", 0xFFFFFF}, {"1000000", 0},
  };
  row = 0;
  for (const auto& [text, colour] : read) {
    ++row;
    EXPECT_EQ(ParseColour(text), colour) << "row " << row << " (\"" << text << "\")";
  }
}

// Values from outside are quoted in messages whole up to the limit, else cut in the
// middle between whole UTF-8 characters.
TEST(ValueForms, LongValuesAreCutForMessages) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const struct {
    const char* name;
    std::string value;
    std::size_t limit;
    std::string expected;
  } rows[] = {
      {"short", "C:/WIN/acme.scr", 200, "C:/WIN/acme.scr"},
      {"exactly the limit", std::string(10, 'x'), 10, std::string(10, 'x')},
      {"one over", "abcdefghijk", 10, "abcd...ijk"},
      {"a character at the cut", "ab" + euro + "cdefghij", 10, "ab...hij"},
      {"a character at the tail", "abcdefgh" + euro + "ij", 10, "abcd...ij"},
      {"tiny limit", "abcdef", 2, ".."},
  };
  for (const auto& r : rows) {
    const std::string got = CutForMessage(r.value, r.limit);
    EXPECT_EQ(got, r.expected) << r.name;
    EXPECT_LE(got.size(), r.limit) << r.name;
  }
  const std::string mega(1 << 20, 'A');
  EXPECT_EQ(CutForMessage(mega).size(), kMessageValueLimit);
}

TEST(SettingsStore, FirstOkCreatesTheFileWithTheEightKeys) {
  fake::FakePlatform fake;
  fake.folders.insert(fake.DataDir());
  SettingsStore store(fake, fake.DataDir() + "/settings.ini");
  EXPECT_EQ(store.ReadText("floatspeed", "0"), "0");
  EXPECT_EQ(store.ReadInt("playspeed", 10), 10);
  const std::pair<const char*, const char*> keys[] = {
      {"mousemove", "0"}, {"cdaudio", "no"},   {"mute", "no"},      {"floatspeed", "0"},
      {"playspeed", "10"}, {"playsize", "10"}, {"backcolor", "0"}, {"password", ""}};
  for (const auto& [key, value] : keys) EXPECT_TRUE(store.WriteText(key, value)) << key;
  EXPECT_EQ(fake.files[store.Path()],
            "[settings]\r\nmousemove=0\r\ncdaudio=no\r\nmute=no\r\nfloatspeed=0\r\n"
            "playspeed=10\r\nplaysize=10\r\nbackcolor=0\r\npassword=\r\n");
  // Present and empty is not absent.
  EXPECT_EQ(store.ReadText("password", "unset"), "");
  EXPECT_EQ(store.ReadInt("password", 10), 0);
  EXPECT_EQ(store.ReadText("loopmidi", "no"), "no");
  EXPECT_EQ(store.ReadInt("playsize", 3), 10);
}

TEST(SettingsStore, MissingDataDirectoryWritesNothing) {
  fake::FakePlatform fake;
  SettingsStore store(fake, fake.DataDir() + "/settings.ini");
  EXPECT_FALSE(store.WriteText("mute", "yes"));
  EXPECT_TRUE(fake.files.empty());
  EXPECT_FALSE(fake.folders.count(fake.DataDir()));
  EXPECT_EQ(store.ReadText("mute", "no"), "no");
}

}  // namespace
}  // namespace vantera
