// Private-profile (INI file) access with the semantics programs written for Windows
// rely on, over the platform's whole-file access.
//
// Reads:
//  - section and key names match without regard to ASCII letter case; blanks (space,
//    tab, CR, VT, FF) around a name, inside "[ section ]" and around "key = value", are
//    trimmed, and so are the blanks around the names a caller passes;
//  - a value in matching double quotes comes back without them;
//  - the first section of a name and the first key of a name in it count; later
//    duplicates are never read or written;
//  - absent file, section or key, or an empty name: the default, with its trailing
//    blanks dropped; a present empty value: the empty text, not the default;
//  - lines whose first non-blank is ";" are comments; a line "[name]" opens a section
//    (the name runs to the line's last "]"); a "[" line without "]" and a line without
//    "=" are kept but mean nothing; key lines before the first section belong to none;
//  - a UTF-8 byte-order mark before the first line is skipped; every other byte
//    (NUL, high bytes, a line of any length) is an ordinary character of its line;
//  - lines end at LF; a CR before it (or a CR that ends the file) belongs to the ending.
// GetPrivateProfileInt: the leading decimal number of the value with an optional sign
// ("-1" -> -1, "+1" -> 1, "42A9" -> 42, " 7 " -> 7); a present value without one, the
// empty value included, gives 0; an absent key gives the default. Out-of-range numbers
// saturate to the int range.
// Writes replace just that key's line by "key=value" (keeping the line's own ending), or
// insert "key=value" after the last line of its section that is neither blank nor a
// comment (the header when there is none), or append "[section]" and "key=value" at the
// end of the file, or create the file ("[settings]\r\nkey=value\r\n"). A new line ends
// like the file's first line (CRLF when the file has no line break); after a last line
// without a line break only the missing break is added. No blank line is ever added and
// every other byte, the byte-order mark included, stays as it was. A write that would
// change nothing does not touch the file. The file is read afresh on every call.
// Refused writes (false, the file untouched): an empty name, a line break in a name or in
// the value, "=" in a key or "]" in a section name, a key starting with ";" or "[", a
// file that starts with a UTF-16 byte-order mark (its text is read as single bytes and
// matches nothing, so reads give the defaults), an existing file that cannot be read, a
// missing folder (it is never created).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vantera {

// The pure text operations, on a file's whole contents.
namespace ini {
std::optional<std::string> Lookup(std::string_view contents, std::string_view section,
                                  std::string_view key);
// The contents after writing that value; nothing when the write is refused.
std::optional<std::string> WithValue(std::string_view contents, std::string_view section,
                                     std::string_view key, std::string_view value);
// The leading decimal number of a text with an optional sign, saturated far beyond the
// int range; nothing when there is none.
std::optional<long long> LeadingNumber(std::string_view text);
}  // namespace ini

std::string GetPrivateProfileString(const Files& files, const std::string& path,
                                    std::string_view section, std::string_view key,
                                    std::string_view defaultValue);
int GetPrivateProfileInt(const Files& files, std::string_view section, std::string_view key,
                         int defaultValue, const std::string& path);
bool WritePrivateProfileString(Files& files, std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);

struct ProfileEntry {
  std::string_view key;
  std::string_view value;
};
// Several keys of one section in one replacement of the file, so that a crash leaves
// either all of them or none: each line written, in order, as WritePrivateProfileString
// writes it. A refused key (the rules above) is left out and the others are written.
// True when every key was written; false when one was refused or the file was left as it
// was (unreadable, or the replacement failed).
bool WritePrivateProfileKeys(Files& files, std::string_view section,
                             std::span<const ProfileEntry> entries, const std::string& path);

}  // namespace vantera
