#include "platform/qt/frame_clock.h"

#include <utility>

namespace vantera::qt {

namespace {
struct Pending {
  FrameTime due = FrameTime::max();
  std::function<void()> present;
};
Pending& Request() {
  static Pending p;
  return p;
}
}  // namespace

void RequestPresentation(FrameTime due, std::function<void()> present) {
  Request() = {due, std::move(present)};
}

void CancelPresentation() { Request() = {}; }

FrameTime NextPresentation() { return Request().due; }

bool RunPresentationDue(FrameTime now) {
  Pending& p = Request();
  if (!p.present || now < p.due) return false;
  auto present = std::exchange(p, {}).present;
  present();
  return true;
}

}  // namespace vantera::qt
