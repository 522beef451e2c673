// Form11: the one-line text question the password change asks through.
//
// program.inputMode chooses the question: 1 asks for a new password (typed text visible;
// OK makes program.passwordValue from it, the empty text removing the password), 2 asks
// for the current password (typed text masked; OK copies it into program.enteredPassword).
// Cancel, Escape and the window manager's close set program.inputCancelled to 1 and write
// no text. The text is taken exactly as typed. The busy pointer is left on after OK and
// Cancel for the caller to reset. The help file is registered only while the dialog exists.
#pragma once

#include "startup/program.h"

namespace vantera {

inline constexpr char kNewPasswordQuestion[] =
    "Please enter the new passsword.  Leave blank for no password:";
inline constexpr char kCurrentPasswordQuestion[] =
    "Please enter the current screen saver password:";
inline constexpr char32_t kPasswordMask = U'\u00D7';

// Creates the dialog, shows it modally and returns when it has closed and is destroyed.
void ShowTextInput(Program& program);

}  // namespace vantera
