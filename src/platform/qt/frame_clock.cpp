#include "platform/qt/frame_clock.h"

#include <utility>

namespace vantera::qt {

namespace {
struct Pending {
  FrameTime due = FrameTime::max();
  std::function<void()> present;
};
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

bool RunPresentationDue(FrameTime counted, FrameTime now) {
  Pending& p = Request();
  if (!p.present || (Moving(now) ? counted : now) < p.due) return false;
  auto present = std::exchange(p, {}).present;
  present();
  return true;
}

}  // namespace vantera::qt
