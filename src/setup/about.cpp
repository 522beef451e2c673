/*
 * Turns stored branding into text fit for display, composes and shows the About message, dresses
 * the setup window and opens its help. The About paragraphs travel through Program: LoadAboutLines
 * fills aboutLines and ShowAbout reads them later, so loading has to come first. The About lines
 * and the panel texts all pass through DecipherBranding, which checks a text to its end before
 * accepting it.
 */
#include "setup/about.h"

#include <cctype>

#include "settings/values.h"
#include "startup/steps.h"
#include "startup/muscle.h"

namespace vantera {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n;
  char32_t cp;
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is invalid; this test also keeps the reads below in
  // bounds.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are refused: E0 80 AF decodes to 0x2F,
  // below 0x800, so it gives 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::string DecipherBranding(std::string_view stored) {
  std::string plain = MhXCrypted(stored, kBrandingKey);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < plain.size();) {
    const auto b = static_cast<unsigned char>(plain[i]);
    if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F) return {};
    const std::size_t n = Utf8Length(plain, i);
    if (n == 0) return {};
    i += n;
    // The loop runs on past the limit so that a bad byte anywhere still rejects the whole text.
    // kept is the last character end within the limit: 4095 ASCII bytes and then a two-byte
    // character leave it at 4095.
    if (i <= kMaxBrandingText) kept = i;
  }
  plain.resize(kept);
  return plain;
}

void LoadAboutLines(Program& program, const SettingsStore& store) {
  for (std::size_t k = 0; k < program.aboutLines.size(); ++k) {
    const std::string key = "about" + std::to_string(k + 1);
    program.aboutLines[k] = DecipherBranding(store.ReadText(key, ""));
  }
}

std::string AboutText(const std::array<std::string, 4>& lines, std::string_view productCode) {
  std::string text;
  if (!lines[0].empty()) text += lines[0];
  for (std::size_t k = 1; k < lines.size(); ++k)
    if (!lines[k].empty()) text += "\r\r" + lines[k];
  std::string code = "Product Code: ";
  // toupper needs a value in the unsigned char range, hence the type of c.
  for (unsigned char c : productCode) code.push_back(static_cast<char>(std::toupper(c)));
  return text.empty() ? code : text + "\r\r" + code;
}

void ShowAbout(Program& program) {
  program.ui().MessageBox(AboutText(program.aboutLines, program.productCode),
                          mb::kIconInformation, kAboutTitle);
}

void ApplyBranding(Program& program, Form& w, const SettingsStore& store) {
  RunStep("logo", [&] { w["Image1"].LoadPicture(program.DataFile(kLogoFileName)); });
  RunStep("panelname", [&] {
    const std::string v = store.ReadText("panelname", "");
    if (!v.empty()) w.SetCaption(DecipherBranding(v));
  });
  RunStep("panelsubtitle", [&] {
    const std::string v = store.ReadText("panelsubtitle", "");
    if (!v.empty()) w["Label5"].SetText(DecipherBranding(v));
  });
  // Each colour key, when set, colours its three controls; "backcolor" is the swatch.
  struct ColourStep {
    const char* key;
    // Unused places are null and are passed over in the loop.
    std::array<const char*, 3> controls;
    // True colours the control's background, false its foreground.
    bool background;
  };
  constexpr ColourStep kColourSteps[] = {
      {"slidertopcolor", {"Label1", "Label3", "Label4"}, false},
      {"backcolor", {"SSPanel6", nullptr, nullptr}, true},
      {"sliderbottomcolor", {"Label2", "Label6", "Label7"}, false},
      {"optioncolor", {"chkMMove", "SSCheck2", "SSCheck1"}, true},
  };
  for (const auto& step : kColourSteps)
    RunStep(step.key, [&] {
      const std::string v = store.ReadText(step.key, "");
      if (v.empty()) return;
      for (const char* name : step.controls) {
        if (!name) continue;
        if (step.background) w[name].SetBackColour(ParseColour(v));
        else w[name].SetForeColour(ParseColour(v));
      }
    });
}

void ShowHelp(Program& program, Form& w) {
  Toolkit& ui = program.ui();
  w["cmdOK"].SetFocus();
  ui.SetBusyPointer(true);
  ui.WinHelp(w, program.DataFile(kHelpFileName), kHelpContents, 0);
  ui.SetBusyPointer(false);
}

}  // namespace vantera
