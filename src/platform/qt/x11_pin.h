// Topmost placement and exclusive input on X11.
//
// A pinned window is an override-redirect, frameless, stay-on-top window that holds the
// keyboard and pointer grab and is restacked above any window mapped later. The grab
// moves from one pinned window to the next without being released in between.
#pragma once

class QWidget;

namespace vantera::qt {

class Pinning {
 public:
  Pinning();
  ~Pinning();
  // Before the window is first shown: makes it a window no window manager handles, kept
  // above all others.
  void Topmost(QWidget* window);
  // Gives the window the exclusive keyboard and pointer input.
  void SystemModal(QWidget* window);
  // The window is about to be hidden or destroyed: the input goes back to the window
  // that held it before, if that one is still there.
  void Forget(QWidget* window);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vantera::qt
