// The INI layer on hostile file contents, names and values: lookups, the integer read,
// single writes and the setup dialog's batched write. A write that is taken must read
// back as written, and must leave every other key as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <map>

#include "settings/profile.h"

namespace {

// settings.ini in memory.
class MemoryFiles final : public vantera::Files {
 public:
  bool FileExists(const std::string& path) const override { return files.count(path) > 0; }
  std::optional<std::string> Read(const std::string& path) const override {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  bool Replace(const std::string& path, const std::string& bytes) override {
    files[path] = bytes;
    return true;
  }
  std::map<std::string, std::string> files;
};

// Names and values the round trip can promise for: no blanks at the ends, no quotes.
bool Plain(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(16);
  const std::string key = in.ConsumeRandomLengthString(16);
  const std::string value = in.ConsumeRandomLengthString(32);
  const std::string other = in.ConsumeRandomLengthString(16);
  const std::string contents = in.ConsumeRemainingBytesAsString();

  using namespace vantera;
  const auto before = ini::Lookup(contents, section, key);
  const auto otherBefore = ini::Lookup(contents, section, other);
  if (before) (void)ini::LeadingNumber(*before);

  if (const auto written = ini::WithValue(contents, section, key, value)) {
    if (Plain(section) && Plain(key) && Plain(value)) {
      Check(ini::Lookup(*written, section, key) == value);
      // Another key of the same section keeps its value (unless it is the same key).
      if (Plain(other) && other != key) Check(ini::Lookup(*written, section, other) == otherBefore);
    }
  }

  // The same through the files interface, several keys at once.
  MemoryFiles files;
  const std::string path = "/win/vantera/settings.ini";
  files.files[path] = contents;
  const ProfileEntry entries[] = {{key, value}, {other, "1"}, {"password", value}};
  const bool all = WritePrivateProfileKeys(files, section, entries, path);
  (void)GetPrivateProfileInt(files, section, key, 10, path);
  if (all && Plain(section) && Plain(key) && Plain(value) && Plain(other) && other != key &&
      key != "password" && other != "password")
    Check(GetPrivateProfileString(files, path, section, key, "") == value);
  return 0;
}
