// Where the show's windows reach the screen when no X window system shows them.
//
// Manual
// ------
// On X11 the toolkit's own windows are the show's windows (x11_pin.h covers the screen
// with them). On a display server that the toolkit does not speak to (a Wayland
// compositor, platform/wayland/), the toolkit runs on its offscreen platform: the forms,
// timers, yields and the event loop stay as they are, and a ShowSurfaces object puts
// what the windows show on the screen and hands them the input. Given to the toolkit with
// QtToolkit::ShowOn before the first form opens; it outlives the toolkit's use of it.
// The pinned windows' order and the window that holds the input come from the toolkit
// (QtToolkit::PinnedWindows, QtToolkit::InputWindow). All calls on the user-interface
// thread.
#pragma once

class QColor;
class QRect;
class QWidget;

namespace vantera::qt {

class ShowSurfaces {
 public:
  virtual ~ShowSurfaces() = default;
  // The primary output, in the forms' pixels, with its corner at (0, 0): what the
  // behaviour calls "the screen".
  virtual QRect Primary() const = 0;
  // `window` covers every output: the primary one with the window's picture, the others
  // in its background colour.
  virtual void Cover(QWidget* window) = 0;
  virtual void SetCoverColour(const QColor& colour) = 0;
  // The program ends (EndProgram, after the sound stopped): a lock is given up, and what
  // is pending reaches the display server.
  virtual void Finish() = 0;
};

}  // namespace vantera::qt
