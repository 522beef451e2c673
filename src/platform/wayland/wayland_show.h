// The show as a native Wayland client.
//
// Manual
// ------
// In a Wayland session the toolkit runs on its offscreen platform (nothing of it speaks
// to the compositor) and this object owns every surface of the show: one per output,
// through the strongest way the compositor offers to keep the screen and the keys:
//
//  * SessionLock (ext_session_lock_manager_v1, only while a password is set): the
//    session is locked; the compositor shows nothing but our lock surfaces and gives
//    every key to them until we unlock, which the show does only as it ends (after the
//    right password). Should the compositor refuse the lock, the layer shell is used.
//  * LayerShell (zwlr_layer_shell_v1): overlay-layer surfaces over each whole output with
//    exclusive keyboard interactivity, so every key reaches the show and none the windows
//    below. With a password set and zwlr_input_inhibit_manager_v1 offered, the inhibitor
//    is taken for the whole show: no other client gets any input until the show ends.
//  * Toplevel (xdg_wm_base only, as GNOME's compositor): a full-screen toplevel per
//    output. Keys reach the show only while it has the keyboard focus; losing the focus
//    counts as input (the show ends, or with a password the prompt opens once the focus
//    is back), and the show says once on stderr that the password is no session lock.
//
// What is drawn: the primary output (the first one the compositor announced) shows the
// covering window (the saver) as the toolkit paints it; the other outputs its
// background colour. The clip is a subsurface of the primary output's surface whose
// buffers are the video process's frame slots themselves (media::FrameSink, no copy),
// moved as the picture floats and given a new frame at most once per frame callback;
// a framed still video's single black line is a surface just under it.
// Every other pinned window (the prompt, the notice, a dialog's drawn frame) is a
// subsurface above it at its place, repainted when the toolkit paints it. The pointer
// is hidden over every surface. Keys (xkbcommon) go to the window that holds the
// exclusive input as the toolkit's key events (a held key repeating as the compositor
// says), pointer motion and buttons likewise.
// Outputs that come or go during the show are covered or dropped as the compositor
// announces them.
//
// A compositor that falls behind (reads nothing for a while) is waited for: the clip's
// moves and frames and the repaints are held back, only the latest kept, and sent once
// the socket takes data again; only the requests that must go are made meanwhile.
//
// Connect runs before the toolkit exists; Attach once the application object does. A
// connection that breaks during the show ends the program (exit status 3, the status
// of a show that cannot hold the input). All calls on the user-interface thread.
#pragma once

#include <iosfwd>
#include <memory>

namespace vantera::qt {
class QtToolkit;
}

namespace vantera::wayland {

enum class Shell { SessionLock, LayerShell, Toplevel };

class WaylandShow {
 public:
  // Connects to the compositor named by $WAYLAND_DISPLAY (or its default socket) and
  // learns what it offers. nullptr when it cannot be reached or offers none of the
  // ways above, after one line on `err` (the show then runs on X11 through Xwayland).
  static std::unique_ptr<WaylandShow> Connect(bool passwordSet, std::ostream& err);
  ~WaylandShow();
  WaylandShow(const WaylandShow&) = delete;
  WaylandShow& operator=(const WaylandShow&) = delete;

  Shell Way() const;
  // Hands the toolkit its surfaces and the video windows their frame sink; from now on
  // the compositor's events are read in the toolkit's event loop.
  void Attach(qt::QtToolkit& toolkit);

  struct Impl;

 private:
  explicit WaylandShow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when the session is a Wayland one ($WAYLAND_DISPLAY set, or $XDG_SESSION_TYPE
// "wayland").
bool WaylandSession();

}  // namespace vantera::wayland
