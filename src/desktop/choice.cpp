/*
 * Keeps the screen saver choice as three keys spread over two ini files in the Windows directory.
 * Reading replaces a time-out below one second with the default, and writing tries all three keys
 * even after one fails. The conversion to minutes serves display only, so the stored value stays
 * in seconds.
 */
#include "desktop/choice.h"

#include <algorithm>

#include "settings/profile.h"
#include "settings/values.h"

namespace vantera {

namespace {
constexpr std::string_view kBoot = "boot";
constexpr std::string_view kScrnSave = "SCRNSAVE.EXE";
constexpr std::string_view kWindows = "windows";
constexpr std::string_view kActive = "ScreenSaveActive";
constexpr std::string_view kTimeOut = "ScreenSaveTimeOut";

std::string InFolder(const std::string& folder, const char* name) {
  // An empty folder gives the bare file name, and a trailing slash is not doubled.
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}
}  // namespace

std::string SystemIniPath(const std::string& windowsDir) { return InFolder(windowsDir, "system.ini"); }
std::string WinIniPath(const std::string& windowsDir) { return InFolder(windowsDir, "win.ini"); }

ScreenSaverChoice ReadChoice(const Files& files, const std::string& windowsDir) {
  ScreenSaverChoice c;
  const std::string win = WinIniPath(windowsDir);
  c.product = GetPrivateProfileString(files, SystemIniPath(windowsDir), kBoot, kScrnSave, "");
  c.active = GetPrivateProfileInt(files, kWindows, kActive, 0, win) != 0;
  const int seconds = GetPrivateProfileInt(files, kWindows, kTimeOut, kDefaultTimeOutSeconds, win);
  c.timeOutSeconds = seconds >= 1 ? seconds : kDefaultTimeOutSeconds;
  return c;
}

bool WriteChoice(Files& files, const std::string& windowsDir, const ScreenSaverChoice& choice) {
  const std::string win = WinIniPath(windowsDir);
  bool ok = WritePrivateProfileString(files, kBoot, kScrnSave, choice.product, SystemIniPath(windowsDir));
  // The write stands left of && so that it still runs when an earlier one failed.
  ok = WritePrivateProfileString(files, kWindows, kActive, choice.active ? "1" : "0", win) && ok;
  ok = WritePrivateProfileString(files, kWindows, kTimeOut, FormatNumber(choice.timeOutSeconds), win) && ok;
  return ok;
}

int DelayMinutes(int timeOutSeconds) {
  // Widened first because adding 59 could overflow an int. 60 seconds give 119 / 60 = 1, 61 give
  // 2, and 0 gives 0, which the clamp raises to 1.
  const long long minutes = (static_cast<long long>(timeOutSeconds) + 59) / 60;
  return static_cast<int>(std::clamp<long long>(minutes, 1, 99));
}

}  // namespace vantera
