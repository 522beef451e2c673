// The password prompt frmEnterPass.
#pragma once

#include "startup/program.h"

namespace vantera {

// Shows the prompt modally and returns when it has closed; program.promptResult then
// holds 1 (accepted), 2 (cancelled or timed out) or 3 (wrong).
void ShowPasswordPrompt(Program& program);

}  // namespace vantera
