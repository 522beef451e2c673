// Password values: what the "password" key holds.
//
// A value made here is libsodium's self-describing Argon2id string ("$argon2id$v=19$m=
// ...,t=...,p=...$salt$digest"), salted afresh each time. A non-empty value that does not
// start with "$argon2" is a password an earlier version stored in plain text; it is
// honoured exactly and case-sensitively. The empty value means no password.
#pragma once

#include <string>
#include <string_view>

namespace vantera {

// The empty text gives the empty value (no password).
std::string MakePasswordValue(std::string_view typed);
// The one password test: exact, case-sensitive, nothing trimmed. A value that carries the
// hash marker but is damaged (truncated, altered) never matches; so does one whose cost
// is beyond what MakePasswordValue writes (another scheme, more memory or more passes, or
// more than 1 GiB), and then the test returns at once.
bool PasswordMatches(std::string_view typed, std::string_view value);
// True for a value in the hashed form (as opposed to a plain value or none).
bool IsHashedPasswordValue(std::string_view value);
// Overwrites the text's bytes with zeros, then empties it: a typed password does not stay
// behind in memory once it has been used.
void WipeSecret(std::string& text);
// Wipes the text when the scope ends, however it ends.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { WipeSecret(text); }
};

}  // namespace vantera
