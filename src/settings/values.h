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

}  // namespace vantera
