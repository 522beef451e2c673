// The two implementations of whole-file access that the INI tests run against: the
// fake platform's files in memory and real files in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fake/fake_platform.h"
#include "platform/posix/posix_files.h"

namespace vantera::testing_ini {

// Bytes as a readable text: CR, LF, tab and other unprintable bytes escaped, long texts
// cut in the middle.
inline std::string Shown(std::string_view bytes, std::size_t max = 160) {
  // Bytes are taken as unsigned because a signed char of 0x80 or more could be negative, which
  // would pass for a control character and index the hex digits out of range. 0xE9 gives "\xE9":
  // the high half picks E, the low half 9.
  auto escape = [](std::string_view part) {
    std::string out;
    for (unsigned char c : part) {
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c == '\\') out += "\\\\";
      else if (c == '"') out += "\\\"";
      else if (c < 0x20 || c >= 0x7F) {
        static const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else out += static_cast<char>(c);
    }
    return out;
  };
  // The limit counts raw bytes, and cutting comes before escaping so no escape is split. With the
  // default of 160, a text of 200 bytes shows its first 80 and last 80 and leaves out 40.
  if (bytes.size() <= max) return '"' + escape(bytes) + '"';
  return '"' + escape(bytes.substr(0, max / 2)) + "\"...(" + std::to_string(bytes.size()) +
         " bytes)...\"" + escape(bytes.substr(bytes.size() - max / 2)) + '"';
}

inline std::string ShownFile(const std::optional<std::string>& bytes) {
  return bytes ? Shown(*bytes) : "(no file)";
}

// "expected X, got Y" with the offset of the first differing byte.
inline ::testing::AssertionResult SameBytes(const std::optional<std::string>& expected,
                                            const std::optional<std::string>& got) {
  // Comparing the optionals keeps a missing file distinct from an empty one.
  if (expected == got) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "expected " << ShownFile(expected) << ", got " << ShownFile(got);
  if (expected && got) {
    // "mute=no" against "mute=yes" stops at byte 5. If one text is the beginning of the other, the
    // offset is the length of the shorter.
    std::size_t i = 0;
    while (i < expected->size() && i < got->size() && (*expected)[i] == (*got)[i]) ++i;
    failure << " (first difference at byte " << i << ")";
  }
  return failure;
}

// Has the same members as PosixFilesBackend without a shared base class: the typed tests take
// either as a template argument, so a member they use must exist in both.
class FakeFilesBackend {
 public:
  static constexpr const char* kName = "fake";
  FakeFilesBackend() {
    fake_.folders.insert("/win");
    // The "absent" folder of MissingFolderPath is deliberately not added, so that writes there
    // meet a missing folder.
    fake_.folders.insert(kDir);
  }
  Files& files() { return fake_; }
  std::string Path() const { return std::string(kDir) + "/settings.ini"; }
  std::string MissingFolderPath() const { return "/win/absent/settings.ini"; }
  bool FolderExists(const std::string& folder) const { return fake_.folders.count(folder) > 0; }
  void Put(const std::string& bytes) { fake_.AddFile(Path(), bytes); }
  // What the backend holds under that name, seen without the Files interface.
  std::optional<std::string> Get(const std::string& path) const {
    const auto it = fake_.files.find(path);
    if (it == fake_.files.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> Get() const { return Get(Path()); }

 private:
  static constexpr const char* kDir = "/win/vantera";
  fake::FakePlatform fake_;
};

// Owns a temporary folder for as long as it lives, so a test must not use its paths after the
// object is gone.
class PosixFilesBackend {
 public:
  static constexpr const char* kName = "posix";
  PosixFilesBackend() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vantera-ini-XXXXXX";
    // A throw here leaves the constructor before root_ is set, and the destructor does not run, so
    // nothing is removed by mistake.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directory(root_ + "/vantera");
  }
  ~PosixFilesBackend() {
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would share root_, and whichever object died first would delete the folder under the
  // other.
  PosixFilesBackend(const PosixFilesBackend&) = delete;
  PosixFilesBackend& operator=(const PosixFilesBackend&) = delete;

  posix::PosixFiles& files() { return files_; }
  const std::string& Root() const { return root_; }
  std::string Path() const { return root_ + "/vantera/settings.ini"; }
  std::string MissingFolderPath() const { return root_ + "/absent/settings.ini"; }
  bool FolderExists(const std::string& folder) const { return std::filesystem::is_directory(folder); }
  void Put(const std::string& bytes) {
    // Binary and truncating: line endings reach the disk unchanged, and a shorter text leaves no
    // tail of an earlier one.
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("could not write " + Path());
  }
  std::optional<std::string> Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the stream's fail bit, yet the result is still an
    // empty string, not nullopt.
    bytes << in.rdbuf();
    return std::move(bytes).str();
  }
  std::optional<std::string> Get() const { return Get(Path()); }

 private:
  std::string root_;
  posix::PosixFiles files_;
};

}  // namespace vantera::testing_ini
