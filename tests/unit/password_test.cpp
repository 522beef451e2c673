// Password values: salted slow hashes, and the plain values of an earlier version.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "settings/password.h"

namespace vantera {
namespace {

class PasswordValues : public ::testing::Test {
 protected:
  // Hashing is slow on purpose: one value serves the whole suite.
  static void SetUpTestSuite() { hashed_ = new std::string(MakePasswordValue("Open Sesame 1")); }
  static void TearDownTestSuite() {
    delete hashed_;
    hashed_ = nullptr;
  }
  static const std::string& Hashed() { return *hashed_; }

 private:
  static std::string* hashed_;
};
std::string* PasswordValues::hashed_ = nullptr;

TEST_F(PasswordValues, HashFormIsSelfDescribingAndOneLine) {
  const std::string& value = Hashed();
  EXPECT_TRUE(value.starts_with("$argon2id$")) << value;
  EXPECT_TRUE(IsHashedPasswordValue(value));
  EXPECT_EQ(value.find("Open Sesame"), std::string::npos) << "the password itself is stored";
  for (unsigned char c : value) EXPECT_TRUE(c > 0x20 && c < 0x7F) << "byte " << int(c) << " in " << value;
  EXPECT_EQ(MakePasswordValue(""), "");
  EXPECT_FALSE(IsHashedPasswordValue(""));
}

TEST_F(PasswordValues, HashedValueMatchesOnlyTheExactText) {
  // Each check hashes once (about 0.2 s): a few rows only.
  const std::pair<const char*, bool> rows[] = {
      {"Open Sesame 1", true}, {"open sesame 1", false}, {"Open Sesame 1 ", false}, {"", false},
  };
  int row = 0;
  for (const auto& [typed, matches] : rows) {
    ++row;
    EXPECT_EQ(PasswordMatches(typed, Hashed()), matches) << "row " << row << " (\"" << typed << "\")";
  }
}

TEST_F(PasswordValues, DamagedHashNeverMatches) {
  const std::string& value = Hashed();
  std::string altered = value;
  altered.back() = altered.back() == 'A' ? 'B' : 'A';
  const std::string damaged[] = {value.substr(0, value.size() - 1), value.substr(0, value.size() / 2),
                                 "$argon2id$", "$argon2", altered, value + std::string(200, 'A')};
  int row = 0;
  for (const auto& d : damaged) {
    ++row;
    EXPECT_TRUE(IsHashedPasswordValue(d)) << "row " << row;
    EXPECT_FALSE(PasswordMatches("Open Sesame 1", d)) << "row " << row << " (" << d << ")";
  }
}

TEST_F(PasswordValues, FreshSaltEachTime) {
  const std::string again = MakePasswordValue("Open Sesame 1");
  EXPECT_NE(again, Hashed());
  EXPECT_TRUE(PasswordMatches("Open Sesame 1", again));
}

// A typed password leaves no copy behind: its bytes are zeroed before the text is emptied,
// on a plain return and when the scope is left by an exception.
TEST(TypedSecret, WipedBytesAreZeroWhicheverWayTheScopeEnds) {
  for (const bool throws : {false, true}) {
    std::string typed(40, 'k');  // long enough to live outside the string object
    const char* bytes = typed.data();
    try {
      const WipeOnExit wipe{typed};
      if (throws) throw std::runtime_error("a failing step");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(typed.empty()) << "throws " << throws;
    ASSERT_EQ(typed.data(), bytes) << "the buffer stays the string's own";
    EXPECT_EQ(std::string(bytes, 40), std::string(40, '\0')) << "throws " << throws;
  }
}

TEST(LegacyPlainPassword, ExactAndCaseSensitiveWithBlanksKept) {
  struct Row {
    const char* value;
    const char* typed;
    bool matches;
  } rows[] = {
      {"Sesame", "Sesame", true},    {"Sesame", "sesame", false},   {"Sesame", "SESAME", false},
      {"Sesame", "Sesam", false},    {"Sesame", "Sesame1", false},  {"Sesame", "", false},
      {" pad ", " pad ", true},      {" pad ", "pad", false},       {"pad", " pad ", false},
      {"$ARGON2ID$x", "$ARGON2ID$x", true},  // the marker is case-sensitive: a plain value
      {"", "x", false},
  };
  int row = 0;
  for (const auto& r : rows) {
    ++row;
    EXPECT_FALSE(IsHashedPasswordValue(r.value)) << "row " << row;
    EXPECT_EQ(PasswordMatches(r.typed, r.value), r.matches)
        << "row " << row << ": value \"" << r.value << "\", typed \"" << r.typed << "\"";
  }
}

}  // namespace
}  // namespace vantera
