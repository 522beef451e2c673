// The monitors of an X11 display, and which one is the primary.
//
// Manual
// ------
// An X display has one or more screens (":0.0", ":0.1"), each with a root window; the
// root of a screen can span several monitors. The show covers every root of every screen
// and keeps its own window (the clip, its floating, the prompt and the notice centred)
// on the primary monitor of the screen it runs on.
//
// The monitors of a screen come from two sources, which can disagree:
//  * RandR 1.5 monitors (what a desktop's display settings make; one may be marked
//    primary);
//  * Xinerama heads (several screens joined into one root, or a driver that reports its
//    heads only this way; a nested server that emulates several heads does so too).
// The primary is the monitor RandR marks primary, else the first Xinerama head, else the
// first RandR monitor, else the whole root. Rectangles are in the screen's own pixels
// (root coordinates), not the toolkit's scaled ones.
//
// QueryScreens makes round trips to the server: call it when the layout may have
// changed (RandR notify, a root's ConfigureNotify), not per frame. All calls on the
// user-interface thread; the connection is the toolkit's own.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <vector>

namespace vantera::qt {

struct Monitor {
  QRect area;
  bool primary = false;  // marked primary by RandR
};

// The primary monitor among what the two sources report (see the top of this file).
QRect PickPrimary(const std::vector<Monitor>& randr, const std::vector<QRect>& xinerama, const QRect& root);

struct X11Screen {
  int number = 0;
  xcb_window_t root = XCB_NONE;
  xcb_colormap_t colormap = XCB_NONE;
  QRect area;     // the whole root, and every monitor on it
  QRect primary;  // its primary monitor
};

// Every screen of the display, in screen-number order; empty without a connection.
std::vector<X11Screen> QueryScreens(xcb_connection_t* conn);

// Asks for the RandR notifications of a root (screen, output and CRTC changes), in the
// same mask the toolkit asks for them, so neither takes them from the other.
void WatchMonitorChanges(xcb_connection_t* conn, xcb_window_t root);
// True for an event that says the monitors of one of these screens may have changed: a
// RandR notification, or a root's ConfigureNotify (StructureNotify on the root).
bool IsMonitorChange(xcb_connection_t* conn, const xcb_generic_event_t* event, const std::vector<X11Screen>& screens);

}  // namespace vantera::qt
