// Password values: salted slow hashes, and the plain values of an earlier version.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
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

// A stored value may not make the prompt allocate gigabytes or compute for hours: a cost
// beyond what the program writes is a damaged value, refused before any hashing.
TEST_F(PasswordValues, CostBeyondOursIsDamagedAndRefusedAtOnce) {
  const std::string& value = Hashed();
  const std::string ours = "$argon2id$v=19$m=65536,t=2,p=1$";
  ASSERT_TRUE(value.starts_with(ours)) << value;
  const std::string tail = value.substr(ours.size());
  const char* heads[] = {
      "$argon2id$v=19$m=4194304,t=2,p=1$",     // 4 GiB
      "$argon2id$v=19$m=65536,t=4294967295,p=1$",
      "$argon2id$v=19$m=65537,t=2,p=1$",       // one KiB beyond ours
      "$argon2id$v=19$m=65536,t=3,p=1$",       // one pass beyond ours
      "$argon2id$v=19$m=65536,t=2,p=2$",
      "$argon2id$v=19$m=99999999999,t=2,p=1$",  // beyond 32 bits
      "$argon2id$v=19$m=065536,t=2,p=1$",
      "$argon2id$v=19$m=,t=2,p=1$",
      "$argon2id$v=19$t=2,m=65536,p=1$",
      "$argon2id$v=16$m=65536,t=2,p=1$",
      "$argon2i$v=19$m=65536,t=3,p=1$",        // a scheme the program never writes
  };
  int row = 0;
  for (const char* head : heads) {
    ++row;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(PasswordMatches("Open Sesame 1", head + tail)) << "row " << row << " (" << head << ")";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A hash at our own cost takes a good fraction of a second; a refusal takes nothing.
    EXPECT_LT(ms.count(), 50) << "row " << row << ": the value was hashed, not refused";
  }
  // A cheaper value (an older, lighter setting) is still honoured.
  ASSERT_GE(sodium_init(), 0);
  char cheap[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_str_alg(cheap, "Open Sesame 1", 13, crypto_pwhash_OPSLIMIT_MIN,
                                  crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13),
            0);
  EXPECT_TRUE(PasswordMatches("Open Sesame 1", cheap)) << cheap;
  EXPECT_FALSE(PasswordMatches("Open Sesame 2", cheap)) << cheap;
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
