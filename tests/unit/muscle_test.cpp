// The library services: the branding cipher, hexadecimal values, file and Shift tests.
#include <gtest/gtest.h>

#include <climits>

#include "fake/fake_platform.h"
#include "settings/profile.h"
#include "startup/muscle.h"

namespace vantera {
namespace {

// Checks the string, number and file helpers against tables of inputs with their expected results,
// on a fake platform that holds files and the Shift state in memory. The cipher tests share this
// key: text is enciphered to hexadecimal digits, stored in a settings file, read back and
// deciphered. Rows are numbered from 1 in the failure messages, because several inputs are empty
// or hold bytes that would not print well.
constexpr std::string_view kKey = "qorvimax";

bool IsUpperHex(std::string_view s) {
  return s.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

TEST(MhXCrypted, RoundTripThroughTheSettingsFile) {
  // The length 14 takes in the literal's 13 characters and its closing nul, so zero bytes both
  // inside and at the end must survive. The 300 letters are far longer than the key of 8.
  const std::string plains[] = {
      "A",
      "Vantera Screen Saver",
      "Copyright \xC2\xA9 2026 ACME Ltd.",
      "  blanks around  ",
      "key=value; \"quoted\" [section]",
      std::string("nul\0and\xFF high", 14),
      std::string(300, 'z'),
  };
  fake::FakePlatform fake;
  const std::string ini = fake.DataDir() + "/settings.ini";
  fake.AddFile(ini, "");
  int row = 0;
  for (const auto& plain : plains) {
    ++row;
    const std::string stored = MhEncipher(plain, kKey);
    // Two digits stand for each byte: "A" gives 2 characters, the 300 letters give 600.
    EXPECT_EQ(stored.size(), 2 * plain.size()) << "row " << row;
    EXPECT_TRUE(IsUpperHex(stored)) << "row " << row << ": not printable on one line: " << stored;
    // Stored in the file and read back, as the vendor tool and the setup dialog do.
    ASSERT_TRUE(WritePrivateProfileString(fake, "settings", "about1", stored, ini));
    // A lost entry would read as the empty default, which deciphers to empty text and so fails the
    // next check, as no plain text here is empty.
    const std::string read = MhGetPrivateProfileString(fake, ini, "settings", "about1", "");
    EXPECT_EQ(MhXCrypted(read, kKey), plain) << "row " << row;
    // Lower-case digits decipher the same; another key gives other text.
    std::string lower = stored;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(MhXCrypted(lower, kKey), plain) << "row " << row;
    // The keys differ only in the case of their last letter, yet even the single byte "A" must
    // come out different.
    EXPECT_NE(MhXCrypted(stored, "qorvimaX"), plain) << "row " << row;
    EXPECT_NE(MhEncipher(plain, "another"), stored) << "row " << row;
  }
}

TEST(MhXCrypted, EmptyAndInvalidTextGiveTheEmptyText) {
  EXPECT_EQ(MhEncipher("", kKey), "");
  // One bad character or an odd count of digits spoils the whole text: "4A\r\n" starts with a
  // valid pair and still gives nothing, not one byte.
  const char* invalid[] = {"", "ABC", "ZZ", "12 4", "G0", "0x12", "Hello!", "4A\r\n", "Plain text"};
  int row = 0;
  for (const char* stored : invalid) {
    ++row;
    EXPECT_EQ(MhXCrypted(stored, kKey), "") << "row " << row << " (\"" << stored << "\")";
  }
}

TEST(MhHexValLong, Digits) {
  // Leading blanks are skipped and reading ends at the first character that is no digit, so "1 A"
  // gives 1 and "0x10" gives 0. Eight digits fill all 32 bits, which makes "FFFFFFFF" -1.
  const std::pair<const char*, std::int32_t> rows[] = {
      {"FF", 255},           {"ff", 255},           {"FFFFFF", 16777215}, {"ffFFff", 16777215},
      {"0", 0},              {"FFFFFFFF", -1},      {"7FFFFFFF", INT32_MAX}, {"80000000", INT32_MIN},
      {"123456789", 0x23456789},  // more than eight digits keep the last eight
      {"", 0},               {"G", 0},              {"0x10", 0},          {"-1", 0},
      {" 1A", 26},           {"1A ", 26},           {"1 A", 1},           {"12g4", 0x12},
  };
  int row = 0;
  for (const auto& [text, value] : rows) {
    ++row;
    EXPECT_EQ(MhHexValLong(text), value) << "row " << row << " (\"" << text << "\")";
  }
}

TEST(MuscleServices, ExeNameFileExistsShift) {
  fake::FakePlatform fake;
  fake.exeName = "/opt/products/acme.scr";
  EXPECT_EQ(MhExeName(fake), "/opt/products/acme.scr");
  fake.AddFile("/win/acme/~~flogo.avi", "RIFF");
  // These services answer -1 for true and 0 for false, so a caller must not compare with 1.
  EXPECT_EQ(MhFileExists(fake, "/win/acme/~~flogo.avi"), -1);
  EXPECT_EQ(MhFileExists(fake, "/win/acme"), 0);  // a folder is no file
  EXPECT_EQ(MhFileExists(fake, "/win/acme/~~FLOGO.AVI"), 0);
  EXPECT_EQ(MhFileExists(fake, ""), 0);
  EXPECT_EQ(MhShiftIsPressed(fake), 0);
  fake.shiftDown = true;
  EXPECT_EQ(MhShiftIsPressed(fake), -1);
}

}  // namespace
}  // namespace vantera
