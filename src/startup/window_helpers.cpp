/*
 * Small helpers for placing and pinning windows, showing and hiding the pointer, and making
 * captions readable by assistive technology.
 */
#include "startup/window_helpers.h"

#include <cmath>

namespace vantera {

void CenterForm(Toolkit& ui, Form& form, int rightOfCentre) {
  const Size screen = ui.ScreenSize(Unit::Twips);
  const Rect outer = form.OuterBounds();
  const double left = screen.width / 2.0 - outer.width / 2.0 + rightOfCentre;
  const double top = screen.height / 2.0 - outer.height / 2.0;
  form.MoveTo(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
}

void HidePointer(Toolkit& ui) {
  // ShowCursor moves a display counter by one and returns it; the pointer is hidden only below
  // zero, so one call may not be enough.
  while (ui.ShowCursor(false) >= 0) {
  }
}

void ShowPointer(Toolkit& ui) {
  while (ui.ShowCursor(true) < 0) {
  }
}

void PinOnTop(Toolkit& ui, Form& form) {
  ui.SetWindowPosTopmost(form);
  ui.SetSysModalWindow(form);
}

std::string AccessibleCaption(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Skips the mnemonic mark and keeps what follows it: "Save && E&xit:" becomes "Save & Exit".
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  while (!out.empty() && (out.back() == ':' || out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace vantera
