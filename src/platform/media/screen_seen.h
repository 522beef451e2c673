// Whether anything the show puts on the screen can be seen at all.
//
// A screen saver runs for hours while nobody looks, and the monitor is off for most of
// them: while the picture cannot be seen, the show decodes and presents nothing (its
// music, its prompt and its ending rules go on). Each platform tells what it knows
// through its own source; the picture counts as seen while no source says otherwise.
//
//   kBlanked   the display server's own screen saver covers the screen
//   kPowerOff  the monitor is in standby, suspended or off (display power management)
//   kCovered   the video's own window is fully covered by other windows
//
// User-interface thread only.
#pragma once

#include <functional>

namespace vantera::media {

enum class DarkSource : unsigned { kBlanked = 1, kPowerOff = 2, kCovered = 4 };

// Says whether `source` keeps the screen from being seen; listeners hear of a change
// of the whole answer.
void SetScreenDark(DarkSource source, bool dark);
bool ScreenSeen();

// Called with the new answer whenever ScreenSeen() changes; the id is for forgetting it.
int ListenToScreenSeen(std::function<void(bool seen)> listener);
void StopListeningToScreenSeen(int id);

}  // namespace vantera::media
