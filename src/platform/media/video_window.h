// The video window control the saver plays its clip in, on the embedded player.
//
// Manual
// ------
// The control is a child widget of the window's client area. Opening a clip
// (SetClipFile) starts a player paused on the first frame and blocks until the frame
// size is known (the player's video reconfiguration), the file turns out unplayable, or
// a time-out passes; then the control sizes itself to the frame size times zoom / 100
// (at least one pixel). A clip that did not open keeps the control's size, never
// reports "playing", and the control stays unmapped even while Visible() says true, so
// the window's own colour shows.
//
// Two outputs:
//  * software (where the display has no direct rendering, as a virtual frame buffer):
//    the player renders each frame into memory and the control paints it at its
//    position like any other control. Floating moves no native window; only the
//    uncovered strip and the frame are repainted.
//  * embedded (where the display offers direct rendering: DRI2, DRI3 or the NVIDIA GLX
//    extension): the player draws into a native child window of its own, with its GPU
//    output and hardware decoding.
// $VANTERA_VIDEO_OUTPUT = "software" or "embedded" overrides the choice.
//
// Presentation: position changes and new frames are applied together, at most once per
// display refresh, however often the position changes in between.
//
// Threads: the player library is opened when the first clip is (a program that shows no
// video never loads it). The player's callbacks only post to the user-interface
// thread; everything else runs there. Releasing a player frees the render context
// before the player; "close" does it on a thread of its own, so the end of a show does
// not wait for the player to wind down.
#pragma once

#include <memory>

#include "platform/forms.h"

class QWidget;

namespace vantera::media {

// Creates the control as a child of `parent` (the window's client area), hidden, with
// its designed geometry.
std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& design);
// The widget of a control made by CreateVideoWindow; input over it belongs to its window.
QWidget* WidgetOf(VideoWindow& video);

}  // namespace vantera::media
