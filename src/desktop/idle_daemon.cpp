/*
 * Decides when the chosen show starts and ends, and keeps the session's idle source in step with
 * the choice and the inhibits. Events come in through the IdleEvents methods, and what follows
 * from them goes back to the source as Hold, Arm and Reset. Idled and ActivateShow both lead to
 * StartShow, but after different checks. Each call on the source is guarded, so the object also
 * works before Attach has given it one.
 */
#include "desktop/idle_daemon.h"

#include <ostream>

#include "settings/data_dir.h"
#include "settings/store.h"
#include "settings/values.h"
#include "startup/muscle.h"
#include "startup/program_start.h"
#include "platform/messages.h"

namespace vantera {

bool AnyShowRuns(const DesktopServices& services) {
  // A product that runs in another mode, such as its setup dialog, does not count as a show.
  for (const auto& text : services.RunningProducts())
    if (ModeFor(text) == Mode::Saver) return true;
  return false;
}

std::string ForLog(std::string_view text, std::size_t limit) {
  // Cut as every message cuts a long value; a control character cannot forge a line.
  std::string out = CutForMessage(text, limit);
  // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
  // turn into "?" as well.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

IdleDaemon::IdleDaemon(const Files& files, const System& system, DesktopServices& services,
                       std::ostream& log)
    : files_(files), system_(system), services_(services), log_(log) {
  // No source is attached yet, so this only reads and logs the choice; Attach arms the source with
  // it later.
  Reload();
}

std::int64_t IdleDaemon::TimeOutMs() const {
  // The cast comes before the multiplication, so the product is worked out in 64 bits: 600 seconds
  // give 600000.
  return choice_.Starts() ? static_cast<std::int64_t>(choice_.timeOutSeconds) * 1000 : 0;
}

void IdleDaemon::Attach(IdleSource* source) {
  source_ = source;
  if (!source_) return;
  // Inhibits and a choice that came before the source did could not reach it, so both are handed
  // over here.
  source_->Hold(inhibitors_.Held());
  source_->Arm(TimeOutMs());
}

void IdleDaemon::Reload() {
  const ScreenSaverChoice now = ReadChoice(files_, system_.WindowsDirectory());
  // A file change that leaves the choice as it was must not restart the idle time. loaded_ lets
  // the first read through even when it equals the default choice, so that it is logged.
  if (now == choice_ && loaded_) return;
  choice_ = now;
  loaded_ = true;
  if (choice_.Starts())
    log_ << vantera::ProgramName() << ": " << ForLog(choice_.product) << " starts after " << choice_.timeOutSeconds
         << " s without input\n";
  else
    log_ << vantera::ProgramName() << ": no screen saver chosen\n";
  log_.flush();
  // A new choice counts from now.
  if (source_) {
    source_->Arm(TimeOutMs());
    source_->Reset();
  }
}

void IdleDaemon::FilesChanged() { Reload(); }

std::vector<std::string> IdleDaemon::WatchedPaths() const {
  const std::string dir = system_.WindowsDirectory();
  return {dir, SystemIniPath(dir), WinIniPath(dir)};
}

bool IdleDaemon::Idled(bool forced) {
  // A forced start passes over Starts(), the inhibits and switchedOff_; it needs only a product
  // and no running show.
  if (forced) {
    log_ << vantera::ProgramName() << ": the desktop asks for the screen saver now\n";
    log_.flush();
    return !choice_.product.empty() && !AnyShowRuns(services_) && StartShow();
  }
  if (!choice_.Starts() || inhibitors_.Held() || switchedOff_) return false;
  // Somebody's show runs: the next show waits for the user's next idle period.
  if (AnyShowRuns(services_)) return false;
  return StartShow();
}

void IdleDaemon::SwitchedOff(bool off) {
  if (off == switchedOff_) return;
  switchedOff_ = off;
  log_ << vantera::ProgramName() << (off ? ": the desktop's screen saver was switched off: no show until it is on\n"
               : ": the desktop's screen saver is on again\n");
  log_.flush();
}

bool IdleDaemon::StartShow() {
  const std::string& product = choice_.product;
  const bool started = services_.StartProgram(product, "/s");
  if (started) {
    log_ << vantera::ProgramName() << ": started " << ForLog(product) << " /s\n";
    // Forgetting the failure here means that a product which fails again after a good start is
    // logged again. While it keeps failing, only the first failure is logged.
    failedProduct_.clear();
  } else if (failedProduct_ != product) {
    log_ << vantera::ProgramName() << ": cannot start " << ForLog(product) << " (not an executable file)\n";
    failedProduct_ = product;
  }
  log_.flush();
  return started;
}

bool IdleDaemon::ActivateShow() {
  // A show that already runs counts as success here, while Idled(true) answers false for it
  // because it started nothing.
  if (AnyShowRuns(services_)) return true;
  if (choice_.product.empty()) return false;
  return StartShow();
}

bool IdleDaemon::HasPassword(const std::string& program) const {
  const std::string dataDir = WorkOutDataDirectory(program, system_.WindowsDirectory()).dataDir;
  // Only whether the entry has text matters; a missing entry gives the empty default and counts as
  // no password.
  return !MhGetPrivateProfileString(files_, dataDir + "/settings.ini", kSettingsSection, "password", "").empty();
}

bool IdleDaemon::DeactivateShow() {
  // Stays true when no show runs. One show that stays makes it false, but the loop still goes on
  // to end the others.
  bool allEnded = true;
  for (const auto& p : services_.RunningProductProcesses()) {
    if (ModeFor(p.text) != Mode::Saver) continue;
    if (HasPassword(p.program)) {
      // Only the right password ends a show that has one.
      log_ << vantera::ProgramName() << ": the show of " << ForLog(p.program) << " has a password: it stays\n";
      allEnded = false;
    } else if (services_.EndProcess(p.pid)) {
      log_ << vantera::ProgramName() << ": ended the show of " << ForLog(p.program) << '\n';
    } else {
      allEnded = false;
    }
  }
  log_.flush();
  return allEnded;
}

std::uint32_t IdleDaemon::Inhibit(const std::string& caller, const std::string& application,
                                  const std::string& reason) {
  // Taken before Add, so that the source is told to hold only when the first inhibit arrives.
  const bool wasHeld = inhibitors_.Held();
  const std::uint32_t cookie = inhibitors_.Add(caller, application, reason);
  // One line for a program, not one for each of its calls.
  if (logged_.insert(caller).second) {
    log_ << vantera::ProgramName() << ": inhibited by " << ForLog(application, 60) << " (" << ForLog(caller, 60)
         << "): " << ForLog(reason) << '\n';
    log_.flush();
  }
  if (!wasHeld && source_) source_->Hold(true);
  return cookie;
}

void IdleDaemon::Released() {
  // Runs after each release, but acts only when the last inhibit is gone. The Reset then keeps
  // time spent under the inhibit from counting as idle.
  if (inhibitors_.Held() || !source_) return;
  source_->Hold(false);
  source_->Reset();
}

bool IdleDaemon::UnInhibit(std::uint32_t cookie, const std::string& caller) {
  if (!inhibitors_.Remove(cookie, caller)) return false;
  // A caller with two inhibits is logged at its second release, not its first; its next Inhibit is
  // then logged afresh.
  if (!inhibitors_.HeldBy(caller) && logged_.erase(caller)) {
    log_ << vantera::ProgramName() << ": " << ForLog(caller, 60) << " holds the screen saver off no more\n";
    log_.flush();
  }
  Released();
  return true;
}

void IdleDaemon::OwnerGone(const std::string& caller) {
  // A caller that held nothing must stop here, or its leaving would reach Released and restart the
  // user's idle time.
  if (inhibitors_.OwnerGone(caller) == 0) return;
  logged_.erase(caller);
  log_ << vantera::ProgramName() << ": the inhibits of " << ForLog(caller, 60) << " ended with it\n";
  log_.flush();
  Released();
}

void IdleDaemon::SimulateUserActivity() {
  if (source_) source_->Reset();
}

bool IdleDaemon::ShowActive() { return AnyShowRuns(services_); }

}  // namespace vantera
