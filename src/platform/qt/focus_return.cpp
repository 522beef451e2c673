#include "platform/qt/focus_return.h"

#include <QApplication>

namespace vantera::qt {

FocusReturn::FocusReturn() {
  window_ = QApplication::activeWindow();
  focus_ = QApplication::focusWidget();
  if (focus_ && window_ && focus_->window() != window_) focus_ = nullptr;
}

FocusReturn::~FocusReturn() {
  if (!window_ || !window_->isVisible()) return;
  window_->activateWindow();
  if (focus_ && focus_->isVisible() && focus_->isEnabled()) focus_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace vantera::qt
