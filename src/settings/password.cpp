#include "settings/password.h"

#include <sodium.h>

#include <stdexcept>

namespace vantera {

namespace {
void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not start");
}
constexpr std::string_view kMarker = "$argon2";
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
  if (value.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string terminated(value);
  return crypto_pwhash_str_verify(terminated.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace vantera
