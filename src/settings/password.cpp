#include "settings/password.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace vantera {

namespace {
void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not start");
}
constexpr std::string_view kMarker = "$argon2";

// What MakePasswordValue writes: these cost limits, and never more than 1 GiB.
constexpr unsigned long long kPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr unsigned long long kMemoryKiB =
    std::min<unsigned long long>(crypto_pwhash_MEMLIMIT_INTERACTIVE, 1ULL << 30) / 1024;

// Takes "<name>=<digits>" off the front of `text`; nothing for anything else (no digits,
// a leading zero, more than 10 digits).
bool TakeNumber(std::string_view& text, std::string_view name, unsigned long long& n) {
  if (!text.starts_with(name) || text.size() <= name.size() + 1 || text[name.size()] != '=')
    return false;
  text.remove_prefix(name.size() + 1);
  std::size_t digits = 0;
  n = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (++digits > 10) return false;
    n = n * 10 + static_cast<unsigned>(text[digits - 1] - '0');
  }
  if (digits == 0 || (digits > 1 && text[0] == '0')) return false;
  text.remove_prefix(digits);
  return true;
}

bool Take(std::string_view& text, std::string_view part) {
  if (!text.starts_with(part)) return false;
  text.remove_prefix(part.size());
  return true;
}

// True when the value is of the kind MakePasswordValue writes and costs no more to check:
// "$argon2id$v=19$m=<KiB>,t=<passes>,p=1$". Anything else would let a stored value make
// the prompt allocate gigabytes or compute for hours.
bool WithinOwnCost(std::string_view value) {
  unsigned long long version = 0, memory = 0, passes = 0, lanes = 0;
  return Take(value, "$argon2id$") && TakeNumber(value, "v", version) && version == 19 &&
         Take(value, "$") && TakeNumber(value, "m", memory) && Take(value, ",") &&
         TakeNumber(value, "t", passes) && Take(value, ",") && TakeNumber(value, "p", lanes) &&
         Take(value, "$") && memory >= 8 && memory <= kMemoryKiB && passes >= 1 &&
         passes <= kPasses && lanes == 1;
}
}  // namespace

bool IsHashedPasswordValue(std::string_view value) { return value.starts_with(kMarker); }

std::string MakePasswordValue(std::string_view typed) {
  if (typed.empty()) return {};
  EnsureSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, typed.data(), typed.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

void WipeSecret(std::string& text) {
  sodium_memzero(text.data(), text.size());
  text.clear();
}

bool PasswordMatches(std::string_view typed, std::string_view value) {
  if (!IsHashedPasswordValue(value)) {
    // A plain value of an earlier version: same length, same characters, same order.
    return typed.size() == value.size() &&
           (typed.empty() || sodium_memcmp(typed.data(), value.data(), typed.size()) == 0);
  }
  EnsureSodium();
  if (value.size() >= crypto_pwhash_STRBYTES || !WithinOwnCost(value)) return false;
  const std::string terminated(value);
  return crypto_pwhash_str_verify(terminated.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace vantera
