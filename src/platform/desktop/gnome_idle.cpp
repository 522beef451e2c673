// The idle source of a GNOME session: the compositor's idle monitor on the session bus
// (org.gnome.Mutter.IdleMonitor). An idle watch for the time-out tells when it is
// reached; a user-active watch then tells when input came back. GNOME keeps the
// programs' inhibits in its session manager: when the watch fires while it says idle is
// inhibited (IsInhibited, flag 8), the show waits, asking again every few seconds, and
// the end of the inhibit counts as input.
//
// The monitor's idle time cannot be reset from outside (its ResetIdletime is for its own
// tests), so a reset is counted here: the time-out after it, the monitor's idle time then
// tells whether input came since (it is younger than the reset); until that input or
// that time the monitor's own watch is not heard.

#include <algorithm>
#include <cstring>

#include "platform/desktop/idle_sources.h"
#include "platform/messages.h"

namespace vantera::desktop {

namespace {

constexpr char kMonitor[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr std::uint32_t kInhibitIdle = 8;
constexpr std::int64_t kInhibitCheckMs = 2000;
constexpr std::int64_t kJitterMs = 250;

class GnomeSource final : public SessionSource {
 public:
  GnomeSource(sd_bus* bus, IdleEvents& events) : bus_(bus), events_(events) {}
  ~GnomeSource() override {
    RemoveWatches();
    sd_bus_slot_unref(fired_);
  }

  bool Open(std::string& problem) {
    if (IdleMs() < 0) {
      problem = std::string(vantera::ProgramName()) + ": no idle monitor (org.gnome.Mutter.IdleMonitor) on the session bus";
      return false;
    }
    sd_bus_match_signal(bus_, &fired_, kMonitor, kMonitorPath, kMonitor, "WatchFired", &GnomeSource::Fired, this);
    return true;
  }

  std::string Name() const override { return "GNOME's idle monitor (org.gnome.Mutter.IdleMonitor)"; }

  void Arm(std::int64_t timeOutMs) override {
    armedMs_ = timeOutMs > 0 ? timeOutMs : 0;
    RemoveWatches();
    waitingForRelease_ = false;
    if (armedMs_ > 0) idleWatch_ = AddWatch("AddIdleWatch", static_cast<std::uint64_t>(armedMs_));
  }

  void Reset() override {
    waitingForRelease_ = false;
    if (armedMs_ <= 0) return;
    counted_ = true;
    resetAt_ = NowMs();
    if (!activeWatch_) activeWatch_ = AddWatch("AddUserActiveWatch", 0);
  }

  void Hold(bool) override {}

  std::int64_t IdleMs() override {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint64_t ms = 0;
    int r = sd_bus_call_method(bus_, kMonitor, kMonitorPath, kMonitor, "GetIdletime", &error, &reply, "");
    if (r >= 0) r = sd_bus_message_read(reply, "t", &ms);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r < 0 ? -1 : static_cast<std::int64_t>(ms);
  }

  std::int64_t TickInMs() const override {
    if (counted_) return std::max<std::int64_t>(0, resetAt_ + armedMs_ - NowMs());
    return waitingForRelease_ ? std::max<std::int64_t>(0, checkAt_ - NowMs()) : -1;
  }

  void Tick() override {
    if (counted_) {
      if (NowMs() < resetAt_ + armedMs_) return;
      counted_ = false;
      const std::int64_t idle = IdleMs();
      if (idle >= 0 && idle + kJitterMs >= NowMs() - resetAt_) OnIdle();
      return;
    }
    if (!waitingForRelease_ || NowMs() < checkAt_) return;
    checkAt_ = NowMs() + kInhibitCheckMs;
    if (Inhibited()) return;
    waitingForRelease_ = false;
    // Counted afresh from the end of the inhibit.
    Reset();
  }

 private:
  static int Fired(sd_bus_message* m, void* self, sd_bus_error*) {
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) >= 0) static_cast<GnomeSource*>(self)->OnFired(id);
    return 0;
  }

  void OnFired(std::uint32_t id) {
    if (id == 0) return;
    if (id == idleWatch_) {
      if (!counted_) OnIdle();
    } else if (id == activeWatch_) {
      activeWatch_ = 0;  // a user-active watch fires once
      waitingForRelease_ = false;
      counted_ = false;  // the time-out counts from the input again: the monitor's watch
      events_.Resumed();
    }
  }

  void OnIdle() {
    if (!activeWatch_) activeWatch_ = AddWatch("AddUserActiveWatch", 0);
    if (Inhibited()) {
      waitingForRelease_ = true;
      checkAt_ = NowMs() + kInhibitCheckMs;
      return;
    }
    events_.Idled(false);
  }

  // The session manager's word; without one nothing is inhibited.
  bool Inhibited() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int inhibited = 0;
    int r = sd_bus_call_method(bus_, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                               "org.gnome.SessionManager", "IsInhibited", &error, &reply, "u", kInhibitIdle);
    if (r >= 0) r = sd_bus_message_read(reply, "b", &inhibited);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r >= 0 && inhibited;
  }

  std::uint32_t AddWatch(const char* method, std::uint64_t ms) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t id = 0;
    int r = std::strcmp(method, "AddIdleWatch") == 0
                ? sd_bus_call_method(bus_, kMonitor, kMonitorPath, kMonitor, method, &error, &reply, "t", ms)
                : sd_bus_call_method(bus_, kMonitor, kMonitorPath, kMonitor, method, &error, &reply, "");
    if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return r < 0 ? 0 : id;
  }

  void RemoveWatch(std::uint32_t& id) {
    if (id) sd_bus_call_method_async(bus_, nullptr, kMonitor, kMonitorPath, kMonitor, "RemoveWatch", nullptr, nullptr,
                                     "u", id);
    id = 0;
  }
  void RemoveWatches() {
    RemoveWatch(idleWatch_);
    RemoveWatch(activeWatch_);
    counted_ = false;
  }

  sd_bus* bus_;
  IdleEvents& events_;
  sd_bus_slot* fired_ = nullptr;
  std::int64_t armedMs_ = 0;
  std::uint32_t idleWatch_ = 0, activeWatch_ = 0;
  bool waitingForRelease_ = false;
  bool counted_ = false;  // the time-out counts from a reset at resetAt_, not from the last input
  std::int64_t resetAt_ = 0;
  std::int64_t checkAt_ = 0;  // the next question to the session manager while it inhibits
};

}  // namespace

std::unique_ptr<SessionSource> OpenGnomeSource(sd_bus* bus, IdleEvents& events, std::string& problem) {
  if (!bus) {
    problem = std::string(vantera::ProgramName()) + ": no session bus: GNOME's idle monitor cannot be asked";
    return nullptr;
  }
  auto source = std::make_unique<GnomeSource>(bus, events);
  if (!source->Open(problem)) return nullptr;
  return source;
}

}  // namespace vantera::desktop
