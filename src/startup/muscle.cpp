/*
 * Wraps a few platform calls and holds the branding cipher and the hexadecimal reader. MhEncipher
 * and MhXCrypted must stay mirror images: each starts a fresh Keystream from the key, begins with
 * the same previous byte and chains on cipher bytes. A change to the seed, the shifts or the start
 * value makes texts already stored undecipherable.
 */
#include "startup/muscle.h"

#include <cctype>

#include "settings/profile.h"

namespace vantera {

std::string MhExeName(const System& system) { return system.ExeName(); }

std::string MhGetPrivateProfileString(const Files& files, const std::string& path,
                                      std::string_view section, std::string_view key,
                                      std::string_view defaultValue) {
  return GetPrivateProfileString(files, path, section, key, defaultValue);
}

namespace {

// A small keyed generator: FNV-1a of the key seeds an xorshift32 sequence.
class Keystream {
 public:
  explicit Keystream(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    // An xorshift state of zero would stay zero for good, so a zero hash is replaced.
    state_ = h ? h : 0x9E3779B9u;
  }
  std::uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

// Gives -1 for a character that is no hex digit, which callers can tell from the digit 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

std::string MhEncipher(std::string_view plain, std::string_view key) {
  Keystream ks(key);
  std::string out;
  out.reserve(plain.size() * 2);
  std::uint8_t previous = 0x5A;
  for (unsigned char p : plain) {
    // With plain byte 0x41, keystream byte 0x10 and previous 0x5A the result is 0x0B, stored as
    // "0B"; XORing 0x0B with the same two bytes gives 0x41 back.
    const std::uint8_t c = static_cast<std::uint8_t>(p ^ ks.Next() ^ previous);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
    previous = c;
  }
  return out;
}

std::string MhXCrypted(std::string_view stored, std::string_view key) {
  if (stored.size() % 2 != 0) return {};
  Keystream ks(key);
  std::string out;
  out.reserve(stored.size() / 2);
  std::uint8_t previous = 0x5A;
  for (std::size_t i = 0; i < stored.size(); i += 2) {
    const int hi = HexDigit(stored[i]);
    const int lo = HexDigit(stored[i + 1]);
    // One bad digit discards the bytes deciphered so far as well.
    if (hi < 0 || lo < 0) return {};
    const auto c = static_cast<std::uint8_t>(hi << 4 | lo);
    out.push_back(static_cast<char>(c ^ ks.Next() ^ previous));
    previous = c;
  }
  return out;
}

std::int32_t MhHexValLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = HexDigit(text[i]);
    if (d < 0) break;
    // The unsigned shift pushes older digits out at the top: "123456789" leaves 0x23456789.
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return static_cast<std::int32_t>(value);
}

std::int16_t MhFileExists(const Files& files, const std::string& path) {
  return files.FileExists(path) ? -1 : 0;
}

std::int16_t MhShiftIsPressed(const Toolkit& ui) { return ui.ShiftIsPressed() ? -1 : 0; }

}  // namespace vantera
