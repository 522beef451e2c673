#include "desktop/idle_watcher.h"

#include <algorithm>
#include <climits>

namespace vantera {

void IdleWatcher::SetChoice(const ScreenSaverChoice& choice, std::int64_t nowMs) {
  if (choice == choice_) return;
  choice_ = choice;
  Activity(nowMs);
}

void IdleWatcher::Activity(std::int64_t nowMs) {
  activityAt_ = nowMs;
  armed_ = true;
}

std::int64_t IdleWatcher::IdleMs(std::int64_t nowMs, std::int64_t serverIdleMs) const {
  std::int64_t idle = std::max<std::int64_t>(0, serverIdleMs);
  if (activityAt_ != INT64_MIN) idle = std::min(idle, std::max<std::int64_t>(0, nowMs - activityAt_));
  return idle;
}

IdleWatcher::Decision IdleWatcher::Look(std::int64_t nowMs, std::int64_t serverIdleMs, bool inhibited,
                                        const std::function<bool()>& showRuns) {
  const std::int64_t idle = IdleMs(nowMs, serverIdleMs);
  // Without input the idle time has grown by the time since the last look; when it is
  // shorter, there was input: a new idle period.
  if (lookedAt_ != INT64_MIN && idle + kJitterMs < lastIdle_ + (nowMs - lookedAt_)) armed_ = true;
  lastIdle_ = idle;
  lookedAt_ = nowMs;

  Decision d;
  if (!choice_.Starts()) {
    d.nextLookMs = kLongestWaitMs;
    return d;
  }
  const std::int64_t timeOut = static_cast<std::int64_t>(choice_.timeOutSeconds) * 1000;
  if (!armed_) {
    d.nextLookMs = kPollMs;  // waiting for the user's next input
    return d;
  }
  if (idle < timeOut) {
    d.nextLookMs = std::clamp<std::int64_t>(timeOut - idle, 1, kLongestWaitMs);
    return d;
  }
  if (inhibited) {
    // Held off; the end of the inhibit counts as activity.
    d.nextLookMs = kPollMs;
    return d;
  }
  if (showRuns && showRuns()) {
    // Somebody's show runs: the next show waits for the user's next idle period.
    armed_ = false;
    d.nextLookMs = kPollMs;
    return d;
  }
  d.start = true;
  armed_ = false;
  d.nextLookMs = kPollMs;
  return d;
}

}  // namespace vantera
