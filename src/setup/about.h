// The product's branding in the setup dialog, its About box and its help file.
//
// Branding comes from the data directory: the logo "~~logo.bmp" and the settings keys
// "about1".."about4", "panelname", "panelsubtitle" (enciphered with the branding key, a
// build setting) and "slidertopcolor", "sliderbottomcolor", "optioncolor", "backcolor"
// (hexadecimal colours). The program only reads them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "settings/store.h"
#include "startup/program.h"

namespace vantera {

inline constexpr std::string_view kBrandingKey = VANTERA_BRANDING_KEY;
inline constexpr char kHelpFileName[] = "sshelp.hlp";
inline constexpr char kLogoFileName[] = "~~logo.bmp";
inline constexpr char kAboutTitle[] = "About";

// Longest deciphered branding text kept, in bytes; a longer one is cut at a character
// boundary so that no title or box grows without bound.
inline constexpr std::size_t kMaxBrandingText = 4096;

// The plain text of a stored branding value. A value that is not cipher text made with
// the branding key (odd length, not hexadecimal, or deciphering to control characters or
// to bytes that are not UTF-8) gives the empty text, as an absent value does.
std::string DecipherBranding(std::string_view stored);

// Reads "about1".."about4" into program.aboutLines, deciphered.
void LoadAboutLines(Program& program, const SettingsStore& store);

// The About box text: the non-empty paragraphs, each after the first preceded by two
// carriage returns (also when nothing precedes them), then "Product Code: " and the code.
std::string AboutText(const std::array<std::string, 4>& lines, std::string_view productCode);
void ShowAbout(Program& program);

// The logo, title, subtitle and colours, each step skipped when it fails or its value is
// empty.
void ApplyBranding(Program& program, Form& setupWindow, const SettingsStore& store);

// The help button: the help viewer on the product's help file.
void ShowHelp(Program& program, Form& setupWindow);

}  // namespace vantera
