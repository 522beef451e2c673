// The wrong-password notice frmError.
#pragma once

#include "startup/program.h"

namespace vantera {

// Shows the notice modally and returns when it has closed.
void ShowWrongPasswordNotice(Program& program);

}  // namespace vantera
