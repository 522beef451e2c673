// Guessing at the prompt, slowed down. Within one show the first three wrong passwords in
// a row are announced at once; from the fourth on, the notice of each wrong password waits
// first: 1 s, then twice the wait before, never more than 30 s. A right password never
// waits, and nothing of this outlives the show.
#pragma once

#include "startup/program.h"

namespace vantera {

class GuessPace {
 public:
  // Counts one more wrong password; the wait before its notice, in milliseconds.
  int WrongPassword();
  int WrongInARow() const { return wrong_; }

  static constexpr int kFreeGuesses = 3;
  static constexpr int kFirstWaitMs = 1000;
  static constexpr int kLongestWaitMs = 30000;

 private:
  int wrong_ = 0;
};

// Lets the program's events run until `ms` milliseconds have passed on the monotonic
// clock, with the busy pointer: the windows keep painting and nothing freezes.
void WaitYielding(Program& program, int ms);

}  // namespace vantera
