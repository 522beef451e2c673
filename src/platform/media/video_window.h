// The video window control the saver plays its clip in; the clip itself plays in the
// show's video process (video_process.h).
//
// Manual
// ------
// The control is a native X window of its own, a child of the saver's window, that the
// show creates, moves, maps and frames (a single-line border is the window's own
// border). Opening a clip (SetClipFile) takes over the video process prestarted for it,
// or starts one, and waits until the process reports the frame size, reports that the
// clip does not play, or a time-out passes; then the control sizes itself to the frame
// size times zoom / 100. A clip that did not open keeps the control's size, never
// reports "playing", and the control stays unmapped even while Visible() says true, so
// the window's own colour shows.
//
// Two outputs:
//  * software (where the display has no direct rendering, as a virtual frame buffer):
//    the video process renders each frame at the control's size into memory shared with
//    the show and the X server; the show hands the newest frame to the server (MIT-SHM,
//    no copy in the show) when it presents.
//  * embedded (where the display offers direct rendering: DRI2, DRI3 or the NVIDIA GLX
//    extension): the video process's player draws into the control's window with its
//    GPU output and hardware decoding.
// $VANTERA_VIDEO_OUTPUT = "software" or "embedded" overrides the choice.
//
// Presentation: position changes and new frames reach the screen together, at most once
// per display refresh, at the moment the show loop's count of yields reaches that
// refresh (frame_clock.h); nothing on the user-interface thread waits for the player.
//
// Faults: the video process may crash, hang (no frame for 2 s while it should play) or
// be killed; the control then keeps its last frame, says it is not playing (so nothing
// floats) and starts the process again, at most 3 times for one clip.
#pragma once

#include <memory>

#include "platform/forms.h"

class QWidget;

namespace vantera::media {

// Creates the control as a child of `parent` (the window's client area), hidden, with
// its designed geometry.
std::unique_ptr<VideoWindow> CreateVideoWindow(QWidget* parent, const ControlSpec& design);
// A widget that stands for the control among the window's widgets (it is never shown:
// the picture is in the control's own X window, and input over it belongs to its window).
QWidget* WidgetOf(VideoWindow& video);

}  // namespace vantera::media
