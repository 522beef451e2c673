// Window and pointer helpers the saver and the password dialogs share.
#pragma once

#include <string>
#include <string_view>

#include "platform/toolkit.h"

namespace vantera {

// Centres the window's outer frame on the screen (negative offsets are kept), moved
// rightOfCentre twips to the right of that place when it is given.
void CenterForm(Toolkit& ui, Form& form, int rightOfCentre = 0);
// Lowers the pointer count until it is negative; at least one call.
void HidePointer(Toolkit& ui);
// Raises the pointer count until it is zero or more; at least one call.
void ShowPointer(Toolkit& ui);
// Topmost first, then system-modal.
void PinOnTop(Toolkit& ui, Form& form);

// A caption as assistive technology names a control by it: without the access-key
// marks ("&") and without a trailing colon or dots ("&Background Color..." gives
// "Background Color", "Float Speed:" gives "Float Speed").
std::string AccessibleCaption(std::string_view caption);

// Enter and Escape in a dialog: a character code of 13 runs `ok`, 27 runs `cancel`; true
// (the key consumed) when it was one of them.
template <class Ok, class Cancel>
bool EnterOrEscape(int charCode, Ok&& ok, Cancel&& cancel) {
  if (charCode == 13) ok();
  else if (charCode == 27) cancel();
  else return false;
  return true;
}

}  // namespace vantera
