#include "desktop/idle_daemon.h"

#include <ostream>

#include "settings/values.h"
#include "startup/program_start.h"

namespace vantera {

bool AnyShowRuns(const DesktopServices& services) {
  for (const auto& text : services.RunningProducts())
    if (ModeFor(text) == Mode::Saver) return true;
  return false;
}

IdleDaemon::IdleDaemon(const Files& files, const System& system, DesktopServices& services,
                       std::ostream& log)
    : files_(files), system_(system), services_(services), log_(log) {
  Reload();
}

void IdleDaemon::Reload() {
  const ScreenSaverChoice before = watcher_.Choice();
  watcher_.SetChoice(ReadChoice(files_, system_.WindowsDirectory()), Now());
  const ScreenSaverChoice& now = watcher_.Choice();
  if (now == before && loaded_) return;
  loaded_ = true;
  if (now.Starts())
    log_ << "vantera-desktop: " << CutForMessage(now.product) << " starts after " << now.timeOutSeconds
         << " s without input\n";
  else
    log_ << "vantera-desktop: no screen saver chosen\n";
  log_.flush();
}

void IdleDaemon::FilesChanged() { Reload(); }

std::vector<std::string> IdleDaemon::WatchedPaths() const {
  const std::string dir = system_.WindowsDirectory();
  return {dir, SystemIniPath(dir), WinIniPath(dir)};
}

std::int64_t IdleDaemon::Look(std::int64_t serverIdleMs, bool serverSaverOff) {
  if (serverSaverOff != serverSaverOff_) {
    serverSaverOff_ = serverSaverOff;
    log_ << (serverSaverOff ? "vantera-desktop: the X server's screen saver was switched off: no show until it is on\n"
                            : "vantera-desktop: the X server's screen saver is on again\n");
    log_.flush();
    if (!serverSaverOff) watcher_.Activity(Now());
  }
  const auto d = watcher_.Look(Now(), serverIdleMs, inhibitors_.Held() || serverSaverOff_,
                               [this] { return AnyShowRuns(services_); });
  if (d.start) StartShow();
  return d.nextLookMs;
}

bool IdleDaemon::StartShow() {
  const std::string& product = watcher_.Choice().product;
  const bool started = services_.StartProgram(product, "/s");
  if (started) {
    log_ << "vantera-desktop: started " << CutForMessage(product) << " /s\n";
    failedProduct_.clear();
  } else if (failedProduct_ != product) {
    log_ << "vantera-desktop: cannot start " << CutForMessage(product) << " (not an executable file)\n";
    failedProduct_ = product;
  }
  log_.flush();
  return started;
}

bool IdleDaemon::ActivateShow() {
  if (AnyShowRuns(services_)) return true;
  if (watcher_.Choice().product.empty()) return false;
  return StartShow();
}

std::uint32_t IdleDaemon::Inhibit(const std::string& caller, const std::string& application,
                                  const std::string& reason) {
  const std::uint32_t cookie = inhibitors_.Add(caller, application, reason);
  log_ << "vantera-desktop: inhibited by " << CutForMessage(application) << " (" << CutForMessage(caller)
       << "): " << CutForMessage(reason) << '\n';
  log_.flush();
  return cookie;
}

bool IdleDaemon::UnInhibit(std::uint32_t cookie, const std::string& caller) {
  if (!inhibitors_.Remove(cookie, caller)) return false;
  if (!inhibitors_.Held()) watcher_.Activity(Now());
  log_ << "vantera-desktop: inhibit " << cookie << " released\n";
  log_.flush();
  return true;
}

void IdleDaemon::OwnerGone(const std::string& caller) {
  if (inhibitors_.OwnerGone(caller) == 0) return;
  if (!inhibitors_.Held()) watcher_.Activity(Now());
  log_ << "vantera-desktop: the inhibits of " << caller << " ended with it\n";
  log_.flush();
}

void IdleDaemon::SimulateUserActivity() { watcher_.Activity(Now()); }

bool IdleDaemon::ShowActive() { return AnyShowRuns(services_); }

}  // namespace vantera
