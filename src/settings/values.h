// The value forms of the settings file.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace vantera {

// "#0": no leading zeros, at least one digit, a minus sign when negative.
std::string FormatNumber(long long n);
// The leading decimal number of the text (blanks before it skipped, optional sign),
// saturated to the int range; 0 when the text has none.
int LeadingNumber(std::string_view text);
// Upper-case hexadecimal of the colour reference, no prefix, no leading zeros: 0, FF,
// FF0000, FFFFFF.
std::string FormatColour(Colour c);
// A stored colour text as a colour reference (MhHexValLong), keeping the low 24 bits.
Colour ParseColour(std::string_view text);

// A value from outside (a file name, a setting, a path) as a message or log line quotes
// it: whole when it has at most `limit` bytes, else its first and last parts with "..."
// between them, cut between UTF-8 characters, at most `limit` bytes in all.
constexpr std::size_t kMessageValueLimit = 200;
std::string CutForMessage(std::string_view value, std::size_t limit = kMessageValueLimit);

}  // namespace vantera
