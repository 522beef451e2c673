#include "platform/qt/frame_clock.h"

#include <utility>

namespace vantera::qt {

namespace {
struct Pending {
  FrameTime due = FrameTime::max();
  std::function<void()> present;
  bool moves = true;
};
Pending& Request() {
  static Pending p;
  return p;
}
FrameTime& Moved() {
  static FrameTime t{};
  return t;
}
}  // namespace

void NoteMovement(FrameTime now) { Moved() = now; }

FrameTime LastMovement() { return Moved(); }

void RequestPresentation(FrameTime due, std::function<void()> present, bool moves) {
  Request() = {due, std::move(present), moves};
}

void CancelPresentation() { Request() = {}; }

FrameTime NextPresentation() { return Request().due; }

bool RunPresentationDue(FrameTime counted, FrameTime now) {
  Pending& p = Request();
  if (!p.present || (p.moves ? counted : now) < p.due) return false;
  auto present = std::exchange(p, {}).present;
  present();
  return true;
}

}  // namespace vantera::qt
