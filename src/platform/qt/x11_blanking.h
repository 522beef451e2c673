// What an X server says of its own screen saver and of the monitor's power, told to the
// show as the screen's dark sources (media/screen_seen.h).
//
// Manual
// ------
// The server's own blanking (its screen saver timer, `xset s activate`, in blanking and
// in pattern mode alike) is announced by the MIT-SCREEN-SAVER extension's notify event:
// the screen is dark from its "on" to its "off", at once both ways. A screen saver of the
// external kind (a client's window, which may be the show's own or hold it) is no
// darkness of the show's.
//
// The monitor's power state (display power management: standby, suspend, off) has no
// event this connection can select, so the server is asked: every second while the
// monitor is on, ten times a second while it is off, and at once on any input that
// reaches the show (input is what wakes a monitor; it ends the show or brings the
// prompt, which must be seen). A server without the extension is never asked.
//
// User-interface thread only; the connection is the toolkit's own.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace vantera::qt {

// The logic of the watch, apart from the server: what it says in, dark sources out.
class BlankingWatch {
 public:
  // Whether the monitor is in a power-saving state now; nullopt: the server cannot say.
  using PowerProbe = std::function<std::optional<bool>()>;
  static constexpr std::chrono::milliseconds kPollWhileOn{1000}, kPollWhileOff{100};

  explicit BlankingWatch(PowerProbe probe) : probe_(std::move(probe)) {}
  ~BlankingWatch();
  BlankingWatch(const BlankingWatch&) = delete;
  BlankingWatch& operator=(const BlankingWatch&) = delete;

  // The server's screen saver went on or off.
  void SaverActive(bool on);
  // Asks the monitor's power state now.
  void PollPower();
  // Input arrived: a monitor that was off may be on again.
  void Input();
  // When to ask again; nullopt when the server cannot say (never ask).
  std::optional<std::chrono::milliseconds> PollInterval() const;

 private:
  PowerProbe probe_;
  bool saver_ = false, powerOff_ = false, powerKnown_ = true;
};

// Starts watching the application's X display (once; later calls do nothing). Without an
// X connection it does nothing.
void WatchX11Blanking();

}  // namespace vantera::qt
