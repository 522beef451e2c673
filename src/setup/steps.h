// One step of a sequence whose failing steps are skipped: the load and save sequences of
// the setup dialog and the branding steps. The error is logged (never shown) and the
// next step runs.
#pragma once

#include <exception>
#include <iostream>

namespace vantera {

template <class F>
void RunStep(const char* what, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::cerr << "vantera: setup step " << what << " skipped: " << e.what() << '\n';
  }
}

}  // namespace vantera
