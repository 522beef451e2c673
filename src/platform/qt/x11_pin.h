// Topmost placement and exclusive input on X11.
//
// Manual
// ------
// A pinned window is an override-redirect (no window manager handles it), frameless,
// stay-on-top window. The Pinning object keeps two lists:
//
//  * the pinned windows, in the order they were pinned: a watch on the root window
//    (SubstructureNotify) restacks them, in that order, above any window that another
//    client maps later, so the last pinned window stays on top of all;
//  * the grab stack: the windows that asked for the exclusive input, innermost last.
//    The innermost one holds a real keyboard and pointer grab taken through xcb on its
//    own native window (Qt's grabKeyboard()/grabMouse() do not survive a window
//    manager). A grab that fails (the window is not viewable yet, another client holds
//    one) is retried every 10 ms until both grabs succeed.
//
// Moving the grab: a grab taken again by the same client on another window moves it
// there at once, with no moment in which another program could take the input. So a
// dialog shown over the saver calls SystemModal(dialog), and the grab moves to it; when
// the dialog closes it calls Forget(dialog) *before* its native window is unmapped (an
// unmapped grab window would release the grab), and the grab moves straight back to the
// window below it in the grab stack. The saver never sees its grab released.
//
// Typical use by the toolkit:
//   saver:  CoverScreen(w); w->show(); Topmost(w); SystemModal(w)  ... Forget(w) at the end
//   dialog: Topmost(d); SystemModal(d); d->show(); Shown(d) ... Forget(d); d->hide()
// No window manager frames a pinned window: on X11 a window pinned with a caption (a
// dialog) gets a frame with its title line drawn by the program (dialog_pin_frame.h).
// Calling Topmost or SystemModal again for a window already pinned just raises it and
// re-takes the grab (the resume after a cancelled prompt does that).
//
// A grab that is really held: while another client holds the keyboard or the pointer,
// no window of ours can take them, and a pinned window would cover the screen while
// every key goes to that client. The retries go on; when no window of ours has held
// both grabs for kGrabPatience since the first attempt, the NoGrab callback runs (the
// toolkit ends the program with a message: it never shows a locked-looking screen whose
// keys go elsewhere). Once held, a grab moves between our windows and is never lost to
// another client.
//
// On a platform other than X11 (the offscreen tests) only the window flags are set.
// All calls on the user-interface thread.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

class QColor;
class QRect;
class QWidget;

namespace vantera::qt {

// How long the first grab may take while another client holds the input.
constexpr std::chrono::milliseconds kGrabPatience{2000};

class Pinning {
 public:
  Pinning();
  ~Pinning();
  Pinning(const Pinning&) = delete;
  Pinning& operator=(const Pinning&) = delete;

  // Makes the window one no window manager handles, kept above all others, and raises
  // it. Best called before the window is first shown; on a shown window the flags are
  // applied and the window shown again where it was.
  void Topmost(QWidget* window);
  // Pins `window` just below `above` in the restack order (above every other window):
  // for a window that belongs with `above`, such as the frame drawn around a dialog.
  void TopmostBelow(QWidget* window, QWidget* above);
  // The window covers the screen: it is placed on the primary monitor (x11_monitors.h;
  // geometry set directly, never a full-screen request to a window manager), and while
  // it is shown every other monitor of every screen lies under covers in its colour,
  // just below it in the restack order. A monitor added, removed or resized moves and
  // resizes the window and the covers within a fraction of a second (RandR and root
  // notifications). One covered window at a time; another call covers for the new one.
  // A window not shown yet gets Topmost's flags at once: pinning it once shown then
  // keeps its native window (no moment without the cover).
  void CoverScreen(QWidget* window);
  // The covers' colour: the covered window's background (black until set).
  void SetCoverColour(QWidget* window, const QColor& colour);
  // The primary monitor in the toolkit's pixels: what a window calls "the screen".
  QRect PrimaryMonitor() const;
  // Gives the window the exclusive keyboard and pointer input (moving the grab when
  // another window of this program holds it).
  void SystemModal(QWidget* window);
  // The window has just been shown (its map request is sent): when it waits for the
  // grab, it takes it now, before the event loop runs again, so that keys typed the
  // moment it appears already reach it.
  void Shown(QWidget* window);
  // The window is about to be hidden or destroyed: it leaves both lists, and the input
  // goes back to the window below it in the grab stack, if there is one; with none left
  // the grabs are released.
  void Forget(QWidget* window);

  // Runs (once) when no window of ours could take both grabs within kGrabPatience.
  void SetNoGrab(std::function<void()> noGrab);

  // The pinned windows that are shown, in the restack order (last on top).
  std::vector<QWidget*> Stack() const;
  // Pinned dialogs get a drawn frame also without an X connection (the show's windows
  // reach a Wayland compositor as pictures, show_surfaces.h).
  void DrawFrames(bool on);

  // The window that holds (or is waiting for) the grab; nullptr when none.
  QWidget* GrabHolder() const;
  // Both grabs are held by GrabHolder() right now.
  bool Grabbed() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vantera::qt
