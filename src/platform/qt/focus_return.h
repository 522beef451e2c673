// Gives the keyboard focus back to the control that opened a child dialog.
//
// Manual
// ------
// Made just before a child dialog opens, it remembers the active window and the widget
// in it that holds the focus; when it goes (the dialog has closed) it activates that
// window again and puts the focus back on that widget. With a window manager the
// activation is a request the manager may answer; without one the window takes the
// input focus itself, so the keyboard works at once rather than after a click. A window
// or widget destroyed meanwhile is left alone. A dialog opened while no window is active
// yet (a message box right after a child dialog, before the activation that dialog gave
// back has arrived) gives the focus back to the window the previous dialog gave it to.
// User-interface thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace vantera::qt {

class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> window_;
  QPointer<QWidget> focus_;
};

}  // namespace vantera::qt
