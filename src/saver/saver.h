// frmSaver: the full-screen saver window and the lifecycle of a show.
#pragma once

#include <memory>

#include "startup/program.h"

namespace vantera {

std::unique_ptr<FormEvents> OpenSaver(Program& program);

}  // namespace vantera
