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

}  // namespace vantera
