// The idle source of an X session: the X server's own screen-saver timer.
//
// The server's time-out is set to the chosen one (the other screen-saver values are kept)
// and its notify event says when the user's idle time has reached it ("on"). When that
// started a show, the server's screen saver is reset at once so that its blanking does
// not cover the show; the reset restarts the server's timer, so the next "on" of the
// same idle period (no input since the reset: the server's idle time is as old as the
// reset) is not told again. The screen saver window stays the server's or a locker's
// (xss-lock registers its own). While programs hold the screen saver off the server's
// screen saver is suspended as well, so that its blanking and the lockers that follow it
// are held off too. At the end the server's time-out is put back when it is still ours.
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "platform/desktop/idle_sources.h"
#include "platform/messages.h"

namespace vantera::desktop {

namespace {

std::string DisplayName() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : "";
}

// How often the server's time-out is looked at: somebody may switch it off or change it.
constexpr std::int64_t kCheckMs = 2000;
// Clock differences between the X server and this process that are not input.
constexpr std::int64_t kJitterMs = 250;

// The server keeps its time-out in seconds, at most this many.
constexpr std::int64_t kLongestTimeOutS = 32767;

class X11Source final : public SessionSource {
 public:
  X11Source(IdleEvents& events, std::ostream& log) : events_(events), log_(log) {}
  ~X11Source() override {
    if (!conn_) return;
    if (ours_ > 0 && !xcb_connection_has_error(conn_)) {
      const Saver now = Get();
      if (now.ok && now.timeout == ours_) Set(original_.timeout);
      xcb_flush(conn_);
    }
    xcb_disconnect(conn_);  // the screen saver window and the suspension go with it
  }

  bool Open(std::string& problem) {
    int screenNumber = 0;
    conn_ = xcb_connect(nullptr, &screenNumber);
    if (!conn_ || xcb_connection_has_error(conn_)) {
      problem = DisplayName().empty() ? std::string(vantera::ProgramName()) + ": no X display: DISPLAY is not set"
                                      : std::string(vantera::ProgramName()) + ": cannot open the X display " + DisplayName();
      return false;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_screensaver_id);
    if (!ext || !ext->present) {
      problem = std::string(vantera::ProgramName()) + ": the X display " + DisplayName() +
                " has no MIT-SCREEN-SAVER extension: the idle time cannot be known";
      return false;
    }
    firstEvent_ = ext->first_event;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      problem = std::string(vantera::ProgramName()) + ": the X display " + DisplayName() + " has no screen";
      return false;
    }
    root_ = it.data->root;
    original_ = Get();
    if (!original_.ok) {
      problem = std::string(vantera::ProgramName()) + ": the X display " + DisplayName() + " does not answer";
      return false;
    }
    xcb_screensaver_select_input(conn_, root_, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
    return true;
  }

  std::string Name() const override { return "the X server's screen-saver timer on " + DisplayName(); }

  void Arm(std::int64_t timeOutMs) override {
    const int seconds = timeOutMs <= 0 ? 0 : static_cast<int>(std::min(kLongestTimeOutS, (timeOutMs + 999) / 1000));
    if (seconds == ours_) return;
    if (seconds == 0) {
      const Saver now = Get();
      if (now.ok && now.timeout == ours_) Set(original_.timeout);
      ours_ = 0;
      if (switchedOff_) {
        switchedOff_ = false;
        events_.SwitchedOff(false);
      }
    } else {
      ours_ = seconds;
      if (!switchedOff_) Set(ours_);
    }
    xcb_flush(conn_);
  }

  void Reset() override {
    xcb_force_screen_saver(conn_, XCB_SCREEN_SAVER_RESET);
    xcb_flush(conn_);
    told_ = false;
  }

  void Hold(bool held) override {
    xcb_screensaver_suspend(conn_, held ? 1 : 0);
    xcb_flush(conn_);
  }

  std::int64_t IdleMs() override {
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(conn_, xcb_screensaver_query_info(conn_, root_), nullptr);
    if (!info) return -1;
    const std::int64_t ms = info->ms_since_user_input;
    std::free(info);
    return ms;
  }

  int Fd() const override { return xcb_get_file_descriptor(conn_); }
  // Events the connection read while waiting for a reply are handled too.
  void Flush() override {
    xcb_flush(conn_);
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(conn_)) Handle(e);
  }

  bool Readable() override {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) Handle(e);
    return !xcb_connection_has_error(conn_);
  }

  void Handle(xcb_generic_event_t* e) {
    if ((e->response_type & 0x7F) == firstEvent_ + XCB_SCREENSAVER_NOTIFY) {
      const auto* n = reinterpret_cast<const xcb_screensaver_notify_event_t*>(e);
      if (n->state == XCB_SCREENSAVER_STATE_ON)
        On(n->forced != 0);
      else if (n->state == XCB_SCREENSAVER_STATE_OFF)
        events_.Resumed();
    }
    std::free(e);
  }

  void On(bool forced) {
    const std::int64_t now = NowMs();
    if (!forced && told_) {
      // Input since the reset made the server's idle time younger than the reset.
      const std::int64_t idle = IdleMs();
      if (idle < 0 || idle + kJitterMs >= now - resetAt_) return;  // the same idle period
    }
    if (!events_.Idled(forced)) return;
    // A show started: the server's blanking must not cover it.
    xcb_force_screen_saver(conn_, XCB_SCREEN_SAVER_RESET);
    xcb_flush(conn_);
    told_ = true;
    resetAt_ = NowMs();
  }

  std::int64_t TickInMs() const override {
    return ours_ > 0 ? std::max<std::int64_t>(0, checkAt_ - NowMs()) : -1;
  }

  // "xset s off" (as xdg-screensaver suspends screen savers) holds the show off until the
  // time-out is back; any other time-out set by somebody gives way to the chosen one.
  void Tick() override {
    if (ours_ <= 0 || NowMs() < checkAt_) return;
    checkAt_ = NowMs() + kCheckMs;
    const Saver now = Get();
    if (!now.ok) return;
    const bool off = now.timeout == 0;
    if (off != switchedOff_) {
      switchedOff_ = off;
      events_.SwitchedOff(off);
    }
    if (!off && now.timeout != ours_) Set(ours_);
    xcb_flush(conn_);
  }

 private:
  struct Saver {
    bool ok = false;
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
  };
  Saver Get() {
    Saver s;
    xcb_get_screen_saver_reply_t* r = xcb_get_screen_saver_reply(conn_, xcb_get_screen_saver(conn_), nullptr);
    if (!r) return s;
    s = {true, r->timeout, r->interval, r->prefer_blanking, r->allow_exposures};
    std::free(r);
    return s;
  }
  // A new time-out, the server's other values as they are now.
  void Set(int timeout) {
    const Saver now = Get();
    if (!now.ok) return;
    xcb_set_screen_saver(conn_, static_cast<std::int16_t>(timeout), static_cast<std::int16_t>(now.interval),
                         static_cast<std::uint8_t>(now.preferBlanking), static_cast<std::uint8_t>(now.allowExposures));
  }

  IdleEvents& events_;
  std::ostream& log_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::uint8_t firstEvent_ = 0;
  Saver original_;
  int ours_ = 0;  // the time-out set here, seconds; 0: none
  std::int64_t checkAt_ = 0;
  bool told_ = false;     // a show started in this idle period; reset then at resetAt_
  std::int64_t resetAt_ = 0;
  bool switchedOff_ = false;
};

}  // namespace

std::unique_ptr<SessionSource> OpenX11Source(IdleEvents& events, std::ostream& log, std::string& problem) {
  auto source = std::make_unique<X11Source>(events, log);
  if (!source->Open(problem)) return nullptr;
  return source;
}

}  // namespace vantera::desktop
