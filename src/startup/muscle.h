// The six library services the windows rely on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/toolkit.h"

namespace vantera {

// The program's own full path as invoked, "/" between folders.
std::string MhExeName(const System& system);

// The key's value in that section of the file, or the default when the key or the file
// is absent.
std::string MhGetPrivateProfileString(const Files& files, const std::string& path,
                                      std::string_view section, std::string_view key,
                                      std::string_view defaultValue);

// Branding texts are stored enciphered as upper-case hexadecimal pairs, one byte each:
// printable and on one line. Byte i of the plain text is XORed with byte i of a keystream
// drawn from the key, chained through the previous cipher byte. This keeps branding texts
// from being edited by hand; it is no protection of secrets.
// The empty text deciphers to the empty text; a text that is not an even number of hex
// digits is not cipher text and deciphers to the empty text as well.
std::string MhXCrypted(std::string_view stored, std::string_view key);
// The matching enciphering step, for the vendor tool.
std::string MhEncipher(std::string_view plain, std::string_view key);

// The number the leading hexadecimal digits spell (upper or lower case, no prefix),
// as a 32-bit value: "FF" -> 255, "FFFFFF" -> 16777215, "FFFFFFFF" -> -1. Blanks before
// the digits are skipped; reading stops at the first other character; more than eight
// digits keep the last eight. The empty text, or a text without a leading digit, gives 0.
std::int32_t MhHexValLong(std::string_view text);

// 0 when no file (a folder does not count) of that name exists, -1 when one does.
std::int16_t MhFileExists(const Files& files, const std::string& path);

// -1 while a Shift key is held down, else 0.
std::int16_t MhShiftIsPressed(const Toolkit& ui);

}  // namespace vantera
