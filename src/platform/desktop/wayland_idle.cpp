// The idle source of a Wayland session: the compositor's idle notifications.
//
// ext_idle_notifier_v1 where the compositor offers it, else org_kde_kwin_idle. Both
// count the idle time on the first seat, tell once when the time-out is reached and once
// when input comes back, and hold themselves off while a client of the compositor holds
// an idle inhibitor (a player, a presentation). The ext notification counts from its
// creation, so a reset makes a new one; the KDE one is told of simulated activity.
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/desktop/idle_sources.h"
#include "platform/messages.h"

namespace vantera::desktop {

namespace {

class WaylandSource final : public SessionSource {
 public:
  explicit WaylandSource(IdleEvents& events) : events_(events) {}
  ~WaylandSource() override {
    Drop();
    if (ext_) ext_idle_notifier_v1_destroy(ext_);
    if (kde_) org_kde_kwin_idle_destroy(kde_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
  }

  bool Open(std::string& problem) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    display_ = wl_display_connect(nullptr);
    if (!display_) {
      problem = std::string(vantera::ProgramName()) + ": cannot reach the Wayland compositor " + (name ? name : "");
      return false;
    }
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener kRegistry = {&WaylandSource::Global, &WaylandSource::GlobalRemove};
    wl_registry_add_listener(registry_, &kRegistry, this);
    if (wl_display_roundtrip(display_) < 0 || !seat_ || (!ext_ && !kde_)) {
      problem = std::string(vantera::ProgramName()) + ": the Wayland compositor " + (name ? name : "") +
                (seat_ ? " offers no idle notifications (ext_idle_notifier_v1, org_kde_kwin_idle)"
                       : " has no seat");
      return false;
    }
    return true;
  }

  std::string Name() const override {
    return ext_ ? "the Wayland compositor's idle notifications (ext_idle_notifier_v1)"
                : "the Wayland compositor's idle notifications (org_kde_kwin_idle)";
  }

  void Arm(std::int64_t timeOutMs) override {
    armedMs_ = timeOutMs > 0 ? timeOutMs : 0;
    Make();
  }

  void Reset() override {
    if (kdeTimeout_)
      org_kde_kwin_idle_timeout_simulate_user_activity(kdeTimeout_);
    else
      Make();
    Flush();
  }

  void Hold(bool) override {}  // the compositor's inhibitors hold its notifications off

  std::int64_t IdleMs() override {
    if (!idle_) return 0;
    return armedMs_ + (NowMs() - idledAt_);
  }

  int Fd() const override { return wl_display_get_fd(display_); }
  void Flush() override {
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
  }
  bool Readable() override { return wl_display_dispatch(display_) >= 0; }

 private:
  static void Global(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
                     std::uint32_t) {
    auto* me = static_cast<WaylandSource*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !me->seat_)
      me->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !me->ext_)
      me->ext_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, id, &ext_idle_notifier_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && !me->kde_)
      me->kde_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, id, &org_kde_kwin_idle_interface, 1));
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

  void Idled() {
    idle_ = true;
    idledAt_ = NowMs();
    events_.Idled(false);  // the compositor's own blanking is its business
  }
  void Resumed() {
    idle_ = false;
    events_.Resumed();
  }

  void Drop() {
    if (extNote_) ext_idle_notification_v1_destroy(extNote_);
    if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
    extNote_ = nullptr;
    kdeTimeout_ = nullptr;
    idle_ = false;
  }

  // A notification for the armed time-out, counting from now.
  void Make() {
    Drop();
    if (armedMs_ <= 0) return;
    const auto ms = static_cast<std::uint32_t>(std::min<std::int64_t>(armedMs_, UINT32_MAX));
    if (ext_) {
      static const ext_idle_notification_v1_listener kNote = {
          [](void* d, ext_idle_notification_v1*) { static_cast<WaylandSource*>(d)->Idled(); },
          [](void* d, ext_idle_notification_v1*) { static_cast<WaylandSource*>(d)->Resumed(); }};
      extNote_ = ext_idle_notifier_v1_get_idle_notification(ext_, ms, seat_);
      ext_idle_notification_v1_add_listener(extNote_, &kNote, this);
    } else {
      static const org_kde_kwin_idle_timeout_listener kTimeout = {
          [](void* d, org_kde_kwin_idle_timeout*) { static_cast<WaylandSource*>(d)->Idled(); },
          [](void* d, org_kde_kwin_idle_timeout*) { static_cast<WaylandSource*>(d)->Resumed(); }};
      kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, ms);
      org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &kTimeout, this);
    }
    wl_display_flush(display_);
  }

  IdleEvents& events_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* ext_ = nullptr;
  org_kde_kwin_idle* kde_ = nullptr;
  ext_idle_notification_v1* extNote_ = nullptr;
  org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
  std::int64_t armedMs_ = 0;
  bool idle_ = false;
  std::int64_t idledAt_ = 0;
};

}  // namespace

std::unique_ptr<SessionSource> OpenWaylandSource(IdleEvents& events, std::string& problem) {
  auto source = std::make_unique<WaylandSource>(events);
  if (!source->Open(problem)) return nullptr;
  return source;
}

}  // namespace vantera::desktop
