// frmSetup: the setup dialog.
#pragma once

#include <memory>

#include "startup/program.h"

namespace vantera {

std::unique_ptr<FormEvents> OpenSetup(Program& program);

}  // namespace vantera
