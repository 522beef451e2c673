/*
 * Computes the growing wait after repeated wrong passwords and spends a wait while events keep
 * running.
 */
#include "password/guesses.h"

#include <algorithm>

namespace vantera {

int GuessPace::WrongPassword() {
  ++wrong_;
  if (wrong_ <= kFreeGuesses) return 0;
  // The fourth wrong password shifts by 0 for 1000 ms; the ninth shifts by 5 for 32000, cut to
  // 30000.
  const int doublings = std::min(wrong_ - kFreeGuesses - 1, 5);  // 1 s << 5 is beyond 30 s
  return std::min(kFirstWaitMs << doublings, kLongestWaitMs);
}

void WaitYielding(Program& program, int ms) {
  if (ms <= 0) return;
  Toolkit& ui = program.ui();
  const std::int64_t until = program.system().MonotonicMs() + ms;
  ui.SetBusyPointer(true);
  while (program.system().MonotonicMs() < until) ui.Yield();
  ui.SetBusyPointer(false);
}

}  // namespace vantera
