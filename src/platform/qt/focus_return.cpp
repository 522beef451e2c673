#include "platform/qt/focus_return.h"

#include <QApplication>

namespace vantera::qt {

namespace {
// The window the latest FocusReturn gave the focus back to. Its activation may still be
// on its way (without a window manager the window takes the focus, and the toolkit hears
// of it a moment later): a dialog opened right after one closed then finds no active
// window, and gives the focus back to this one.
QPointer<QWidget>& LatestReturn() {
  static QPointer<QWidget> window;
  return window;
}
}  // namespace

FocusReturn::FocusReturn() {
  window_ = QApplication::activeWindow();
  if (!window_ && LatestReturn() && LatestReturn()->isVisible()) window_ = LatestReturn();
  focus_ = QApplication::focusWidget();
  if (focus_ && window_ && focus_->window() != window_) focus_ = nullptr;
  if (!focus_ && window_) focus_ = window_->focusWidget();
}

FocusReturn::~FocusReturn() {
  if (!window_ || !window_->isVisible()) return;
  LatestReturn() = window_;
  window_->activateWindow();
  if (focus_ && focus_->isVisible() && focus_->isEnabled()) focus_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace vantera::qt
