// frmSaver: the full-screen saver window and the lifecycle of a show.
//
// OpenSaver builds the window and loads it at once (black, pinned, pointer hidden, clip
// opened); the show itself starts on the window's first activation and runs inside that
// handler for as long as the program lives. A key, a button or a quick pointer jump ends
// it, through the password prompt when a password is set. A missing clip ends the
// program while the window loads, without a prompt.
#pragma once

#include <memory>

#include "startup/program.h"

namespace vantera {

std::unique_ptr<FormEvents> OpenSaver(Program& program);

}  // namespace vantera
