// vantera-desktop --daemon: the idle watcher. It keeps the choice of system.ini and
// win.ini (read afresh whenever they change), the inhibits of the session bus's
// screen-saver service, and starts the chosen product with "/s" when the idle watcher's
// rule says so (desktop/idle_watcher.h). The X server's own screen saver switched off
// holds the show off like an inhibit. Every start, refusal and inhibit is one line on
// the log stream.
#pragma once

#include <iosfwd>
#include <memory>

#include "desktop/idle_watcher.h"
#include "desktop/inhibitors.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/system.h"

namespace vantera {

// True when one of the running products' command texts asks for the show.
bool AnyShowRuns(const DesktopServices& services);

class IdleDaemon final : public IdleEvents {
 public:
  IdleDaemon(const Files& files, const System& system, DesktopServices& services, std::ostream& log);

  std::int64_t Look(std::int64_t serverIdleMs, bool serverSaverOff = false) override;
  void FilesChanged() override;
  std::vector<std::string> WatchedPaths() const override;
  std::uint32_t Inhibit(const std::string& caller, const std::string& application,
                        const std::string& reason) override;
  bool UnInhibit(std::uint32_t cookie, const std::string& caller) override;
  void OwnerGone(const std::string& caller) override;
  void SimulateUserActivity() override;
  bool ShowActive() override;
  bool ActivateShow() override;

  const ScreenSaverChoice& Choice() const { return watcher_.Choice(); }
  bool Inhibited() const { return inhibitors_.Held(); }

 private:
  void Reload();
  bool StartShow();
  std::int64_t Now() const { return system_.MonotonicMs(); }

  const Files& files_;
  const System& system_;
  DesktopServices& services_;
  std::ostream& log_;
  IdleWatcher watcher_;
  Inhibitors inhibitors_;
  bool loaded_ = false;
  bool serverSaverOff_ = false;
  std::string failedProduct_;  // said once until it starts again
};

}  // namespace vantera
