// vantera-desktop --daemon: the idle watcher. It keeps the choice of system.ini and
// win.ini (read afresh whenever they change) and the inhibits of the session bus's
// screen-saver service, arms its session's idle source with the chosen time-out, and
// starts the chosen product with "/s" when the source says the user has been idle that
// long.
//
// The rule: once per idle period (the source tells Idled once, and again only after the
// next input), nothing while an inhibit is held or the desktop's own screen saver is
// switched off, nothing while a show of any product runs (the next show waits for the
// next idle period). A new choice, SimulateUserActivity and the end of the last inhibit
// count as input. A start the desktop asks for ("xset s activate", SetActive(true))
// starts the show now whatever holds it off. SetActive(false) ends the running shows
// that have no password; a show with a password stays for its prompt.
//
// Every start, refusal and change of choice is one line on the log stream; inhibits are
// one line per program that holds them, however often it calls; every outside text in a
// line is cut to a sensible length, its control characters shown as "?".
#pragma once

#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

#include "desktop/choice.h"
#include "desktop/inhibitors.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/system.h"

namespace vantera {

// True when one of the running products' command texts asks for the show.
bool AnyShowRuns(const DesktopServices& services);

// An outside text as a log line may show it: at most `limit` bytes (a cut one ends in
// "..." and is never cut inside a UTF-8 character), control characters as "?".
std::string ForLog(std::string_view text, std::size_t limit = 120);

class IdleDaemon final : public IdleEvents {
 public:
  IdleDaemon(const Files& files, const System& system, DesktopServices& services, std::ostream& log);

  void Attach(IdleSource* source) override;
  bool Idled(bool forced) override;
  void Resumed() override {}
  void SwitchedOff(bool off) override;
  void FilesChanged() override;
  std::vector<std::string> WatchedPaths() const override;
  std::uint32_t Inhibit(const std::string& caller, const std::string& application,
                        const std::string& reason) override;
  bool UnInhibit(std::uint32_t cookie, const std::string& caller) override;
  void OwnerGone(const std::string& caller) override;
  void SimulateUserActivity() override;
  bool ShowActive() override;
  bool ActivateShow() override;
  bool DeactivateShow() override;

  const ScreenSaverChoice& Choice() const { return choice_; }
  bool Inhibited() const { return inhibitors_.Held(); }
  // The source's time-out for the choice: 0 when it starts nothing.
  std::int64_t TimeOutMs() const;

 private:
  void Reload();
  bool StartShow();
  void Released();  // the last inhibit ended
  bool HasPassword(const std::string& program) const;

  const Files& files_;
  const System& system_;
  DesktopServices& services_;
  std::ostream& log_;
  IdleSource* source_ = nullptr;
  ScreenSaverChoice choice_;
  Inhibitors inhibitors_;
  std::set<std::string> logged_;  // the holders already named in the log
  bool loaded_ = false;
  bool switchedOff_ = false;
  std::string failedProduct_;  // said once until it starts again
};

}  // namespace vantera
