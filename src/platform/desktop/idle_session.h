// The idle watcher's session loop, without the widget toolkit.
//
// RunIdleSession() picks the idle source of the session: in a Wayland session
// ($WAYLAND_DISPLAY) the compositor's idle notifications (ext_idle_notifier_v1, else
// org_kde_kwin_idle), else GNOME's idle monitor on the session bus, else the X server of
// $DISPLAY (Xwayland) when it offers MIT-SCREEN-SAVER; in an X session the X server's own
// screen-saver timer. It takes org.freedesktop.ScreenSaver on the session bus when nobody
// holds it (queued otherwise: it is ours when the holder leaves, and a later desktop
// service may take it over), watches the initialisation files, and then runs until
// SIGTERM, SIGINT or SIGHUP, or until the display's connection breaks. Without a session
// bus it runs without the service (one line on stderr). Answers the exit status: 0 after
// a signal or the display's end, 1 when no idle source serves the session (one line on
// stderr that names each source tried and why it cannot serve).
//
// The service, at /org/freedesktop/ScreenSaver and /ScreenSaver: Inhibit(s application,
// s reason) -> u cookie, UnInhibit(u cookie), SimulateUserActivity(), GetActive() -> b,
// GetSessionIdleTime() -> u seconds, SetActive(b) -> b (true starts the chosen product's
// show now; false ends the shows without a password). A caller that leaves the bus ends
// its inhibits.
#pragma once

#include <string>

#include "platform/desktop.h"

namespace vantera::desktop {

int RunIdleSession(IdleEvents& events);

// The session's display for the watcher's lock and the messages: $WAYLAND_DISPLAY in a
// Wayland session, else $DISPLAY; empty when neither is set.
std::string SessionDisplay();

}  // namespace vantera::desktop
