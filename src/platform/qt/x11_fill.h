// A window whose colour the X server paints.
//
// Manual
// ------
// The show's window covers the whole screen in one flat colour, with at most a few
// lines on it (the still picture's outline). Painted by the toolkit, it would need a
// picture of the whole window in memory shared with the server (8 MB at 1920x1080).
// Instead its native window gets the colour as its background pixel: the server fills
// whatever part of it is exposed, and the lines are drawn straight into the window
// through the protocol. Nothing of the window is kept in the program.
//
// The window keeps the semantics of a desktop that draws straight to the screen: a
// part that is exposed again comes back in the background colour, and the window's
// Paint handler runs for it (the lines it draws are clipped to that part); lines drawn
// outside a Paint handler stay until their part is exposed.
//
// ServerFills: whether this toolkit runs on X11 (elsewhere the toolkit paints, as for
// every other window). ServerWindowOf: the widget's native window of the moment (the
// toolkit makes it anew when the window's kind changes, with no event for the widget).
// SetServerBackground sets the background pixel of that window (once it exists; set it
// again when ServerWindowOf names another window) and fills the window with it now
// (kNow), or fills it and reports it exposed (kExposed: the window's Paint handler runs
// when the report comes back), or neither (kNo); it returns the window (XCB_NONE
// without one). DrawServerLines draws one-pixel lines, both end points
// included, clipped to `clip` when it is not empty. All calls on the user-interface
// thread; without a native window they do nothing.
#pragma once

#include <xcb/xcb.h>

#include <QColor>
#include <QPoint>
#include <QRegion>
#include <vector>

class QWidget;

namespace vantera::qt {

struct ServerLine {
  QPoint a, b;
  QColor colour;
};

bool ServerFills();
xcb_window_t ServerWindowOf(QWidget* window);
enum class Refill { kNo, kNow, kExposed };
xcb_window_t SetServerBackground(QWidget* window, const QColor& colour, Refill refill);
void DrawServerLines(QWidget* window, const std::vector<ServerLine>& lines, const QRegion& clip = {});

// The pixel of a colour in a colormap (a round trip to the server).
uint32_t PixelOf(xcb_connection_t* c, xcb_colormap_t colormap, const QColor& colour);

}  // namespace vantera::qt
