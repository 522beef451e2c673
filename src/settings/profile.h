// Private-profile (INI file) access with the semantics programs written for Windows
// rely on, over the platform's whole-file access.
//
// Reads:
//  - section and key names match without regard to ASCII letter case; blanks around a
//    name, inside "[ section ]" and around "key = value", are trimmed;
//  - a value in matching double quotes comes back without them;
//  - the first section of a name and the first key of a name in it count; later
//    duplicates are never read or written;
//  - absent file, section or key: the default, with its trailing blanks dropped;
//    a present empty value: the empty text, not the default;
//  - lines starting with ";" are comments; lines without "=" are kept but mean nothing;
//  - a UTF-8 byte-order mark before the first line is skipped; every other byte
//    (NUL, high bytes, a line of any length) is an ordinary character of its line;
//  - lines end at LF; a CR before it belongs to the line ending.
// GetPrivateProfileInt: the leading decimal number of the value with an optional sign
// ("-1" -> -1, "+1" -> 1, "42A9" -> 42); a present value without one, the empty value
// included, gives 0; an absent key gives the default. Out-of-range numbers saturate.
// Writes replace just that key's line (keeping the line's own ending), or append
// "key=value" at the end of its section, or append the section at the end of the file,
// or create the file; a new line ends like the file's first line (CRLF when the file
// has none). Every other byte stays as it was. The file is read afresh on every call.
// The folder is never created: a write into a missing folder fails and answers false.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vantera {

// The pure text operations, on a file's whole contents.
namespace ini {
std::optional<std::string> Lookup(std::string_view contents, std::string_view section,
                                  std::string_view key);
std::string WithValue(std::string_view contents, std::string_view section,
                      std::string_view key, std::string_view value);
// The leading decimal number of a text with an optional sign; nothing when there is none.
std::optional<long long> LeadingNumber(std::string_view text);
}  // namespace ini

std::string GetPrivateProfileString(const Files& files, const std::string& path,
                                    std::string_view section, std::string_view key,
                                    std::string_view defaultValue);
int GetPrivateProfileInt(const Files& files, std::string_view section, std::string_view key,
                         int defaultValue, const std::string& path);
bool WritePrivateProfileString(Files& files, std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);

}  // namespace vantera
