// The idle watcher's sources of idle time, one for each kind of session. Internal to
// the idle session (idle_session.cpp), which polls their descriptors.
//
// Each tells its IdleEvents (set before Open) when the user has been idle for the armed
// time-out and when input came back, as IdleSource promises. Open() answers false with
// one line in `problem` when the source cannot serve this session; nothing is left open
// then.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/desktop.h"

namespace vantera::desktop {

// The monotonic clock in milliseconds.
std::int64_t NowMs();

class SessionSource : public IdleSource {
 public:
  // The descriptor to poll for reading; -1: none (the source lives on the bus).
  virtual int Fd() const { return -1; }
  // Before every wait: send what is pending.
  virtual void Flush() {}
  // The descriptor is readable; false once the connection is broken.
  virtual bool Readable() { return true; }
  // Milliseconds until the source wants Tick(); -1: never.
  virtual std::int64_t TickInMs() const { return -1; }
  virtual void Tick() {}
  // What the source is, for the log ("the X server's screen-saver timer").
  virtual std::string Name() const = 0;
};

// The X server's own screen-saver timer and its notify events (MIT-SCREEN-SAVER): the
// server's time-out is set to the chosen one, its "on" is the user's idle time reached.
// What the server honours is honoured by construction: a client's suspension
// (XScreenSaverSuspend), resets (XResetScreenSaver), "xset s activate" (a forced "on").
std::unique_ptr<SessionSource> OpenX11Source(IdleEvents& events, std::ostream& log, std::string& problem);

// The Wayland compositor's idle notifications: ext_idle_notifier_v1, else
// org_kde_kwin_idle. The compositor's own idle inhibitors hold them off.
std::unique_ptr<SessionSource> OpenWaylandSource(IdleEvents& events, std::string& problem);

// GNOME's idle monitor (org.gnome.Mutter.IdleMonitor) on the session bus; the session
// manager's IsInhibited (idle, flag 8) holds the show off.
std::unique_ptr<SessionSource> OpenGnomeSource(sd_bus* bus, IdleEvents& events, std::string& problem);

}  // namespace vantera::desktop
