/*
 * Turns the rectangles of controls into pairs of dark and light lines on the window.
 * DrawMarkedOutlines walks the controls, lets MarkOf interpret each tag and passes the marked ones
 * to DrawOutline. The password dialogs instead call DrawOutline and DrawEtchedSeparator directly
 * when they paint.
 */
#include "look/outlines.h"

#include <cctype>
#include <string>

namespace vantera {

void DrawOutline(Form& window, const Control& control, OutlineKind kind) {
  const Rect r = control.Bounds();  // twips
  const int px = kTwipsPerPixel;
  const int py = kTwipsPerPixel;
  // Only the top and left edges step back a pixel, because left + width is already the first
  // column past the control: left 1005 and width 2730 give x2 = 3735.
  const int x1 = r.left - px;
  const int y1 = r.top - py;
  const int x2 = r.left + r.width;
  const int y2 = r.top + r.height;
  const bool sunken = kind == OutlineKind::Sunken;
  const Colour first = sunken ? colours::kShadow : colours::kHighlight;
  const Colour second = sunken ? colours::kHighlight : colours::kShadow;
  window.DrawLine(x1, y1, x2, y1, first, Unit::Twips);   // top
  window.DrawLine(x1, y1, x1, y2, first, Unit::Twips);   // left
  window.DrawLine(x1, y2, x2, y2, second, Unit::Twips);  // bottom
  window.DrawLine(x2, y1, x2, y2, second, Unit::Twips);  // right
}

OutlineMark MarkOf(std::string_view tag) {
  std::string upper(tag);
  // The cast matters because toupper is undefined for negative values other than EOF, which a
  // plain char may hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (upper == "OLD") return OutlineMark::Sunken;
  if (upper == "OLU") return OutlineMark::Raised;
  return OutlineMark::None;
}

void DrawMarkedOutlines(Form& window) {
  for (Control* control : window.Controls()) {
    if (control->Kind() == ControlKind::Timer || control->Kind() == ControlKind::Line) continue;
    switch (MarkOf(control->Tag())) {
      case OutlineMark::Sunken:
        DrawOutline(window, *control, OutlineKind::Sunken);
        break;
      case OutlineMark::Raised:
        DrawOutline(window, *control, OutlineKind::Raised);
        break;
      case OutlineMark::None:
        break;
    }
  }
}

void DrawEtchedSeparator(Form& window, const Control& margin, const Control& button) {
  const int m = margin.Bounds(Unit::Pixels).left;
  const int b = button.Bounds(Unit::Pixels).top;
  const int w = window.ClientSize(Unit::Pixels).width;
  // Ending at w - m mirrors the left margin on the right.
  window.DrawLine(m, b - 15, w - m, b - 15, colours::kShadow, Unit::Pixels);
  window.DrawLine(m, b - 14, w - m, b - 14, colours::kHighlight, Unit::Pixels);
}

}  // namespace vantera
