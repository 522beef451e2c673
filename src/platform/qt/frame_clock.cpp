#include "platform/qt/frame_clock.h"

#include <algorithm>
#include <utility>

namespace vantera::qt {

namespace {
// The longest a yield sleeps when nothing is due while things move on the screen (the
// next move of a float without a steady rhythm comes after some quanta, unannounced) ...
constexpr auto kLongestNap = std::chrono::milliseconds(17);
// ... and when nothing has moved for a while, or a steady float's next move is far off.
// Input and timers end a nap at once.
constexpr auto kLongestStillNap = std::chrono::milliseconds(200);
// ... and while nothing of the screen can be seen (the monitor off, the screen blanked):
// no presentation is due, and the float catches up on its pace when the yield wakes.
constexpr auto kLongestUnseenNap = std::chrono::milliseconds(200);
struct Pending {
  FrameTime due = FrameTime::max();
  std::function<void()> present;
};
// A move waits for a frame only where moves are at least this many refreshes apart: its
// lateness (a refresh at most) is then a small part of the stand-still between moves.
constexpr int kMergeRefreshes = 4;
struct Expected {
  FrameTime frame = FrameTime::max();
  FrameTime::duration refresh{};
};
Expected& Expectation() {
  static Expected e;
  return e;
}
// After this long without a move, nothing is taken to be moving.
constexpr auto kStillAfter = std::chrono::seconds(1);
Pending& Request() {
  static Pending p;
  return p;
}
FrameTime& Slot() {
  static FrameTime t{};
  return t;
}
FrameTime& Moved() {
  static FrameTime t{};
  return t;
}
}  // namespace

unsigned long& MovementCount() {
  static unsigned long n = 0;
  return n;
}

void NoteMovement(FrameTime now) {
  Moved() = now;
  ++MovementCount();
}

unsigned long Movements() { return MovementCount(); }

bool Moving(FrameTime now) { return now - Moved() < kStillAfter; }

void RequestPresentation(FrameTime due, std::function<void()> present) {
  Request() = {due, std::move(present)};
}

void CancelPresentation() { Request() = {}; }

FrameTime NextPresentation() { return Request().due; }

void NotePresented(FrameTime next) { Slot() = next; }

FrameTime NextPresentationSlot() { return Slot(); }

long& Rhythm() {
  static long quanta = -1;
  return quanta;
}

void NoteRhythm(long quantaPerMove) { Rhythm() = quantaPerMove; }

bool MovesEveryRefresh(FrameTime now) {
  const FrameTime::duration refresh = Refresh() > FrameTime::duration::zero() ? Refresh() : kLongestNap;
  return Rhythm() > 0 && kQuantum * Rhythm() <= refresh && Moving(now);
}

void ExpectFrame(FrameTime at, FrameTime::duration refresh) { Expectation() = {at, refresh}; }

FrameTime ExpectedFrame() { return Expectation().frame; }

FrameTime::duration Refresh() { return Expectation().refresh; }

FrameTime NapEnd(const NapState& s) {
  const FrameTime pending = NextPresentation();
  if (!s.seen) return std::clamp(pending, s.due, s.due + kLongestUnseenNap);
  if (!Moving(s.now)) return std::clamp(pending, s.due, s.due + kLongestStillNap);
  if (s.quantaToMove < 0) return std::clamp(pending, s.due, s.due + kLongestNap);
  // The move reaches the screen no sooner than the next presentation may run: the sleep
  // lasts until both (never longer, or the move would be shown late; never shorter, or
  // it wakes for a move that cannot be shown yet). With nothing presented for a while
  // (no picture yet) a fast float still wakes no more than once a nap.
  const FrameTime slot = NextPresentationSlot();
  const FrameTime move = s.due + kQuantum * s.quantaToMove;
  FrameTime shown = std::max(move, s.now - slot < kLongestNap ? slot : s.due + kLongestNap);
  const bool slow = s.refresh > FrameTime::duration::zero() && s.quantaPerMove > 0 &&
                    kQuantum * s.quantaPerMove >= kMergeRefreshes * s.refresh;
  if (slow && s.frame != FrameTime::max() && s.frame >= move && s.frame < shown + s.refresh) shown += s.refresh;
  return std::clamp(std::min(pending, shown), s.due, s.due + kLongestStillNap);
}

bool RunPresentationDue(FrameTime counted, FrameTime now) {
  Pending& p = Request();
  if (!p.present || (Moving(now) ? counted : now) < p.due) return false;
  auto present = std::exchange(p, {}).present;
  present();
  return true;
}

}  // namespace vantera::qt
