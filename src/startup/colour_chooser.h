// PickColor: the standard colour dialog for one colour, modal to the window that holds
// the control being coloured.
#pragma once

#include "platform/toolkit.h"

namespace vantera {

// The chosen colour after OK (a colour reference with the top byte 0), the initial colour
// exactly after Cancel or closing the dialog. The 16 custom colours start white on every
// call and are dropped afterwards. The dialog starts on the initial colour.
Colour PickColor(Toolkit& ui, Form& owner, Colour initial);

}  // namespace vantera
