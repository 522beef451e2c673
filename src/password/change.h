// The password change behind the setup dialog's "&Password..." button.
//
// With a password set, the current one is asked first (Form11, masked) and must match
// exactly; a wrong answer is announced and changes nothing, Cancel changes nothing
// silently. Then the new password is asked (visible); OK replaces program.passwordValue
// (the empty text removes the password), Cancel keeps it. Only program.passwordValue
// changes: the setup dialog's OK stores it. The focus ends on the setup dialog's cmdOK.
#pragma once

#include "startup/program.h"

namespace vantera {

inline constexpr char kWrongPasswordText[] =
    "The correct password was not entered.  The password was not changed.";
inline constexpr char kPasswordTitle[] = "Password";

void ChangePassword(Program& program, Form& setupWindow);

}  // namespace vantera
