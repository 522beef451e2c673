// The idle source of a GNOME session: the compositor's idle monitor on the session bus
// (org.gnome.Mutter.IdleMonitor). An idle watch for the time-out tells when it is
// reached; a user-active watch then tells when input came back. GNOME keeps the
// programs' inhibits in its session manager: when the watch fires while it says idle is
// inhibited (IsInhibited, flag 8), the show waits, asking again every few seconds, and
// the end of the inhibit counts as input.
#include <time.h>

#include <cstring>

#include "platform/desktop/idle_sources.h"

namespace vantera::desktop {

namespace {

constexpr char kMonitor[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr std::uint32_t kInhibitIdle = 8;
constexpr std::int64_t kInhibitCheckMs = 2000;

class GnomeSource final : public SessionSource {
 public:
  GnomeSource(sd_bus* bus, IdleEvents& events) : bus_(bus), events_(events) {}
  ~GnomeSource() override {
    RemoveWatches();
    sd_bus_slot_unref(fired_);
  }

  bool Open(std::string& problem) {
    if (IdleMs() < 0) {
      problem = "vantera-desktop: no idle monitor (org.gnome.Mutter.IdleMonitor) on the session bus";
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

  void Reset() override { CallMonitor("ResetIdletime"); }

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

  std::int64_t TickInMs() const override { return waitingForRelease_ ? kInhibitCheckMs : -1; }

  void Tick() override {
    if (!waitingForRelease_ || Inhibited()) return;
    waitingForRelease_ = false;
    // Counted afresh from the end of the inhibit: the idle watch fires again then.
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
      if (!activeWatch_) activeWatch_ = AddWatch("AddUserActiveWatch", 0);
      if (Inhibited()) {
        waitingForRelease_ = true;
        return;
      }
      events_.Idled(false);
    } else if (id == activeWatch_) {
      activeWatch_ = 0;  // a user-active watch fires once
      waitingForRelease_ = false;
      events_.Resumed();
    }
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

  void RemoveWatches() {
    for (std::uint32_t* id : {&idleWatch_, &activeWatch_}) {
      if (*id) sd_bus_call_method_async(bus_, nullptr, kMonitor, kMonitorPath, kMonitor, "RemoveWatch", nullptr,
                                        nullptr, "u", *id);
      *id = 0;
    }
  }

  void CallMonitor(const char* method) {
    sd_bus_call_method_async(bus_, nullptr, kMonitor, kMonitorPath, kMonitor, method, nullptr, nullptr, "");
  }

  sd_bus* bus_;
  IdleEvents& events_;
  sd_bus_slot* fired_ = nullptr;
  std::int64_t armedMs_ = 0;
  std::uint32_t idleWatch_ = 0, activeWatch_ = 0;
  bool waitingForRelease_ = false;
};

}  // namespace

std::unique_ptr<SessionSource> OpenGnomeSource(sd_bus* bus, IdleEvents& events, std::string& problem) {
  if (!bus) {
    problem = "vantera-desktop: no session bus: GNOME's idle monitor cannot be asked";
    return nullptr;
  }
  auto source = std::make_unique<GnomeSource>(bus, events);
  if (!source->Open(problem)) return nullptr;
  return source;
}

}  // namespace vantera::desktop
