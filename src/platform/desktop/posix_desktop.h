// The desktop services on a POSIX system (see platform/desktop.h): folders read with
// opendir, programs started with fork and exec, the user's processes read from /proc.
// Also the XDG autostart entry of the idle watcher.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace vantera::desktop {

class PosixDesktopServices final : public DesktopServices {
  struct State;  // the chooser's look and watched starts
  std::unique_ptr<State> state_;

 public:
  PosixDesktopServices();
  // Waits for a look under way; the watched products live on (their standard error goes
  // on to this program's through a relay process of its own).
  ~PosixDesktopServices() override;
  std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) const override;
  std::optional<std::string> ReadHead(const std::string& path, std::size_t limit) const override;
  bool IsFolder(const std::string& path) const override;
  // On a thread of its own.
  void StartProductLook(ProductLookRequest request) override;
  std::optional<std::vector<ProductFile>> TakeProductLook() override;
  // fork, setsid and fork: a relay process, the product's parent, copies the product's
  // standard error to ours and, for its first kQuickEndMs, to a pipe back to us as well,
  // closing it with the text when the product ended by then.
  bool StartWatchedProgram(const std::string& path, const std::string& argument) override;
  std::vector<QuickEnd> TakeQuickEnds() override;
  bool Watching() const override;
  // The folder of /proc/self/exe.
  std::string SystemDirectory() const override;
  // fork, setsid, fork again and exec: the product belongs to no process of ours.
  bool StartProgram(const std::string& path, const std::string& argument) override;
  // Only the products that run on the same X display as this program ($DISPLAY).
  std::vector<std::string> RunningProducts() const override;
  std::vector<Running> RunningProductProcesses() const override;
  // SIGTERM to a process of this user.
  bool EndProcess(int pid) override;
};

// One idle watcher a display: flock on "vantera-desktop-<display>.lock" in the folder of
// the instance locks (posix/posix_system.h), held for the life of the process. False when
// another process holds it; true when taken, or when no lock folder can be had (then
// nothing can tell).
bool TakeWatcherLock(std::string_view display);

// The part of a display name that tells displays apart: ":0.1" and ":0" give ":0".
std::string SameDisplayKey(std::string_view display);

// What tells one session of the user from another, from a process's environment
// ("NAME=value" entries): the Wayland compositor's socket where WAYLAND_DISPLAY is set
// (a relative name lies in XDG_RUNTIME_DIR), else the X display's SameDisplayKey.
std::string SessionKey(const std::vector<std::string>& environment);

// The command text of a product started with these arguments (a /proc cmdline split at
// its NULs): the words after the first of the first two whose name ends in ".scr" (any
// letter case), joined by single blanks; nothing when neither does.
std::optional<std::string> ProductCommandText(const std::vector<std::string>& argv);

// The autostart entry: "$XDG_CONFIG_HOME/autostart/vantera-desktop.desktop" (else
// ~/.config/...). Writing it makes the folders it needs; it runs `program` (a full path,
// quoted as desktop entries quote) with "--daemon". Both answer false with a line on
// `error` when they could not.
std::string AutostartPath();
bool WriteAutostart(const std::string& program, std::string& error);
bool RemoveAutostart(std::string& error);
// The Exec= value that runs `program --daemon`; empty when the path cannot be written
// there (a control character in it).
std::string AutostartExec(std::string_view program);

}  // namespace vantera::desktop
