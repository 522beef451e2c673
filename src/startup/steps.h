// One step of a sequence whose failing steps are skipped: the load and save sequences of
// the setup dialog, the branding steps, the saver's stop sequence. The error is logged
// (never shown) and the next step runs.
#pragma once

#include <exception>
#include <iostream>

#include "platform/messages.h"

namespace vantera {

template <class F>
void RunStep(const char* what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::cerr << ProgramName() << ": step " << what << " skipped: " << e.what() << '\n';
  }
}

}  // namespace vantera
