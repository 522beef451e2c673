// The entry point: the single-instance rule and the choice of mode.
#pragma once

#include <memory>
#include <string_view>

#include "startup/program.h"

namespace vantera {

enum class Mode { None, Setup, Saver };

// "/c" anywhere (any case) or the empty text: setup; else "/s" anywhere: saver; else none.
Mode ModeFor(std::string_view commandText);

// Ends at once (opens nothing) when another instance runs; otherwise opens the window
// the command text asks for as a modeless window and returns.
void ProgramStart(Program& program);

// The show alone, drawn where the platform was told (a window of the desktop's
// screen-saver framework): as in saver mode, but whether another instance runs is not
// asked (nor the lock taken): the framework decides how many shows run.
void StartShowInFramework(Program& program);

}  // namespace vantera
