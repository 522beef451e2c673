// Chiselled one-pixel lines drawn on a window's own surface: outlines just outside a
// control, and the etched groove above a dialog's buttons.
//
// The operations only draw: they keep no state, change no control, and never fail
// towards their caller. Colours: shadow (128, 128, 128), highlight (255, 255, 255).
//
// Units: DrawOutline and DrawMarkedOutlines measure in twips (one pixel is
// kTwipsPerPixel twips on either axis), DrawEtchedSeparator in pixels; each draws with
// the unit it measures in, so the caller needs no unit switch of its own.
//
// Use from a dialog's Paint handler, for example:
//   DrawOutline(form, form["txtPassword"], OutlineKind::Sunken);
//   DrawEtchedSeparator(form, form["Image1"], form["cmdOK"]);
#pragma once

#include <string_view>

#include "platform/forms.h"

namespace vantera {

enum class OutlineKind {
  Sunken,  // shadow top and left, highlight bottom and right
  Raised,  // highlight top and left, shadow bottom and right
};

// The four edges around the control, in the window's client coordinates (the control's
// own position values, so it serves controls placed directly on the window). Top and left
// edges lie one pixel outside the control; bottom and right on the first row and column
// after it. Drawn in the order top, left, bottom, right.
void DrawOutline(Form& window, const Control& control, OutlineKind kind);

// The outline a tag asks for: the whole tag in any letter case, "OLD" sunken, "OLU"
// raised; anything else (blanks, further characters, the empty text) none.
enum class OutlineMark { None, Sunken, Raised };
OutlineMark MarkOf(std::string_view tag);

// Every control of the window, in the order of its control collection, that carries a
// mark gets its outline. Controls without a position of their own (timers, lines) are
// skipped.
void DrawMarkedOutlines(Form& window);

// The groove above `button`: a shadow line 15 pixels above the button's top and a
// highlight line 14 pixels above it, each from the margin control's left offset m to the
// client width less m (pixels).
void DrawEtchedSeparator(Form& window, const Control& margin, const Control& button);

}  // namespace vantera
