// The idle watcher's session loop on X11 and the session bus.
//
// RunIdleSession() connects to the X display ($DISPLAY), which must offer the
// MIT-SCREEN-SAVER extension (the user's idle time), takes org.freedesktop.ScreenSaver on
// the session bus when nobody holds it (queued otherwise: it is ours when the holder
// leaves, and a later desktop service may take it over), and then runs until SIGTERM or
// SIGINT, or until the X connection breaks. Without a session bus it runs without the
// service (one line on stderr). Answers the exit status: 0 after a signal, 1 when the
// display or its extension is missing (one line on stderr).
//
// The service, at /org/freedesktop/ScreenSaver and /ScreenSaver: Inhibit(s application,
// s reason) -> u cookie, UnInhibit(u cookie), SimulateUserActivity(), GetActive() -> b,
// GetSessionIdleTime() -> u seconds, SetActive(b) -> b (true starts the chosen product's
// show now; false cannot end a show and answers false). A caller that leaves the bus ends
// its inhibits.
#pragma once

#include "platform/desktop.h"

namespace vantera::desktop {

int RunIdleSession(int& argc, char** argv, IdleEvents& events);

// One line for a display that cannot be reached ("cannot open the X display ..."); empty
// when it can be. No toolkit is touched.
std::string DisplayProblem();

}  // namespace vantera::desktop
