// frmSetup: the setup dialog. It loads every user setting from the product's
// settings.ini into its controls, applies the product's branding, and on OK writes the
// eight user keys back; Cancel, Escape in a check box and the window's close command
// write nothing. A normal managed window (not pinned on top), shown modeless.
#pragma once

#include <memory>

#include "startup/program.h"

namespace vantera {

// Runs the load sequence, shows the dialog and returns; the dialog lives as long as the
// returned object.
std::unique_ptr<FormEvents> OpenSetup(Program& program);

}  // namespace vantera
