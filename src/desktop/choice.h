// The desktop's choice of screen saver, kept where the desktop of the design kept it:
// system.ini [boot] SCRNSAVE.EXE= (the product's path) and win.ini [windows]
// ScreenSaveActive= (1/0) and ScreenSaveTimeOut= (seconds), both in the Windows
// directory, through the private-profile layer (every other byte of the files kept).
#pragma once

#include <string>

#include "platform/files.h"

namespace vantera {

// The time-out when win.ini has none, or one below a second.
constexpr int kDefaultTimeOutSeconds = 120;

struct ScreenSaverChoice {
  std::string product;  // full path of the .scr file; empty: none
  bool active = false;
  int timeOutSeconds = kDefaultTimeOutSeconds;
  // A product is chosen and switched on.
  bool Starts() const { return active && !product.empty(); }
  friend bool operator==(const ScreenSaverChoice&, const ScreenSaverChoice&) = default;
};

std::string SystemIniPath(const std::string& windowsDir);
std::string WinIniPath(const std::string& windowsDir);

ScreenSaverChoice ReadChoice(const Files& files, const std::string& windowsDir);
// Writes the three keys; false when any write failed (what was written stays).
bool WriteChoice(Files& files, const std::string& windowsDir, const ScreenSaverChoice& choice);

// The chooser's delay in whole minutes, 1 to 99, for a time-out in seconds (rounded up),
// and back.
int DelayMinutes(int timeOutSeconds);

}  // namespace vantera
