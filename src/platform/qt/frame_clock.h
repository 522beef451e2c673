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
// The show loop's quantum: one yield of a loop that runs on counts one.
inline constexpr auto kQuantum = std::chrono::milliseconds(1);

// Asks for `present` to run at `due`; replaces an earlier request.
void RequestPresentation(FrameTime due, std::function<void()> present);
// Forgets the request (it ran, or its window goes).
void CancelPresentation();
// The screen changed: no presentation runs before `next` (a refresh later). A yield that
// expects a move sleeps until the move can be shown, not merely until it is made.
void NotePresented(FrameTime next);
// The earliest time the next presentation may run; in the past when it may run at once.
FrameTime NextPresentationSlot();
// The time of the pending request; FrameTime::max() when there is none.
FrameTime NextPresentation();
// Something on the screen moved (the video window's position changed).
void NoteMovement(FrameTime now);
// How many movements were noted so far: the yield learns the show loop's rhythm from it.
unsigned long Movements();
// Whether something moved within the last second. While things move, the yield wakes
// at least once a refresh (a slow float moves a pixel only every so many quanta, with
// no presentation asked for in between), and a presentation runs by the count of quanta:
// what it shows is the position of its moment, a new frame going with the next move.
bool Moving(FrameTime now);
// The show loop's rhythm: a move every `quantaPerMove` quanta; -1: no steady rhythm.
void NoteRhythm(long quantaPerMove);
// Whether a float moves at least once a refresh: the next presentation is asked for
// within a refresh of the last one.
bool MovesEveryRefresh(FrameTime now);
// The clip's next frame is expected at `at` (FrameTime::max(): not known, the clip not
// playing at a steady rate); the display refreshes every `refresh`.
void ExpectFrame(FrameTime at, FrameTime::duration refresh);
FrameTime ExpectedFrame();
FrameTime::duration Refresh();
// Where a yield that may sleep (in the show loop, before its quantum ends) wakes: at the
// pending presentation, or, while a float moves at a steady rhythm, where its next move
// can reach the screen (the move made and the next presentation allowed), or after a
// nap of its longest: 17 ms while things move, 200 ms when nothing has moved for a while
// or nothing of the screen can be seen. Never before `due`, the yield's own quantum.
// A slow float (moves several refreshes apart) whose next move would reach the screen
// shortly before the clip's next frame waits up to a refresh for that frame, so that one
// presentation shows both: the frame's arrival ends the nap, which ends a refresh late
// at the latest should the frame not come.
struct NapState {
  FrameTime now, due;
  bool seen = true;
  long quantaToMove = -1;  // quanta after `due` until the next move; -1: no steady rhythm
  long quantaPerMove = -1;  // the rhythm: quanta from one move to the next
  FrameTime frame = FrameTime::max();  // the clip's next frame expected
  FrameTime::duration refresh{};       // the display's refresh period; 0: not known
};
FrameTime NapEnd(const NapState& s);
// Runs the pending request when its time has come: by `counted` (the show loop's count
// of quanta) while things move, by `now` otherwise; true when it ran.
bool RunPresentationDue(FrameTime counted, FrameTime now);

}  // namespace vantera::qt
