// When the screen is next due to change, for the yield.
//
// A window that changes what it shows (the video window: a new position or a new
// frame) asks for one presentation at a time. The show loop's yields run it as soon as
// their count of quanta reaches its time, so that what reaches the screen is the
// position of that moment; a yield with nothing to do sleeps until then (or until input
// arrives) instead of waking every quantum. Outside the show loop (a modal dialog's
// loop) the window runs it from a timer of its own.
//
// User-interface thread only.
#pragma once

#include <chrono>
#include <functional>

namespace vantera::qt {

using FrameTime = std::chrono::steady_clock::time_point;

// Asks for `present` to run at `due`; replaces an earlier request. `moves`: it shows a
// new position, which must be the position of that moment (the show loop's count of
// quanta decides); otherwise (a new frame in place) it runs as soon as the clock says.
void RequestPresentation(FrameTime due, std::function<void()> present, bool moves = true);
// Forgets the request (it ran, or its window goes).
void CancelPresentation();
// The time of the pending request; FrameTime::max() when there is none.
FrameTime NextPresentation();
// Runs the pending request when its time has come: by `counted` (the show loop's count
// of quanta) for a move, by `now` for anything else; true when it ran.
bool RunPresentationDue(FrameTime counted, FrameTime now);
// Something on the screen moved: for a while the yield expects more movement and wakes
// at least once a refresh (a slow float moves a pixel only every so many quanta, with
// no presentation asked for in between).
void NoteMovement(FrameTime now);
FrameTime LastMovement();

}  // namespace vantera::qt
