// The idle watcher's rule: when to start the chosen product's show.
//
// The user's idle time is the X server's time since the last input, counted afresh from
// any activity the desktop is told of (SimulateUserActivity, the end of the last
// inhibit, a new choice). Once per idle period, when it reaches the time-out, the show is
// started; a new idle period begins when the idle time goes down again, so a show that
// ends without input (a product without its clip) is not started over and over. Nothing
// starts while an inhibit is held or while a show of any product runs.
//
// Plain logic over numbers: the daemon feeds it the clock and the idle time and asks
// when to look again; it never waits.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>

#include "desktop/choice.h"

namespace vantera {

class IdleWatcher {
 public:
  // How long to wait between looks while waiting for input or for a show to end.
  static constexpr std::int64_t kPollMs = 1000;
  // The longest wait between looks.
  static constexpr std::int64_t kLongestWaitMs = 60000;
  // Clock differences between the X server and this process that are not input.
  static constexpr std::int64_t kJitterMs = 20;

  void SetChoice(const ScreenSaverChoice& choice, std::int64_t nowMs);
  const ScreenSaverChoice& Choice() const { return choice_; }
  // Counts as the user's input: the idle time starts from 0 at `nowMs`.
  void Activity(std::int64_t nowMs);

  struct Decision {
    bool start = false;          // start the chosen product with "/s" now
    std::int64_t nextLookMs = 0;  // look again after this long
  };
  // One look: the X server's idle time, whether an inhibit is held, and (asked only when
  // a start is due) whether a show runs.
  Decision Look(std::int64_t nowMs, std::int64_t serverIdleMs, bool inhibited,
                const std::function<bool()>& showRuns);

  // The idle time as counted here.
  std::int64_t IdleMs(std::int64_t nowMs, std::int64_t serverIdleMs) const;

 private:
  ScreenSaverChoice choice_;
  std::int64_t activityAt_ = INT64_MIN;  // none yet
  std::int64_t lastIdle_ = 0;
  std::int64_t lookedAt_ = INT64_MIN;  // no look yet
  bool armed_ = true;  // the current idle period has not started a show yet
};

}  // namespace vantera
