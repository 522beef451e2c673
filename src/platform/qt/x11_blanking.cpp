/*
 * Keeps the program's record of a dark screen in step with the X server, from two sources held
 * apart: the server's own blanking, which arrives as events, and the monitor's power state, which
 * has to be polled. One object, made once on the toolkit's connection, filters the native events,
 * passes what it learns to a BlankingWatch and sets a single-shot timer again after each poll. The
 * watch reaches the server only through the probe it is given.
 */
#include "platform/qt/x11_blanking.h"

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "platform/media/screen_seen.h"
#include "platform/qt/x11_connection.h"

namespace vantera::qt {

using media::DarkSource;
using media::SetScreenDark;

// Both sources are cleared, or a watch that ends while the screen is dark would leave it marked
// dark.
BlankingWatch::~BlankingWatch() {
  SetScreenDark(DarkSource::kBlanked, false);
  SetScreenDark(DarkSource::kPowerOff, false);
}

void BlankingWatch::SaverActive(bool on) {
  saver_ = on;
  SetScreenDark(DarkSource::kBlanked, on);
}

// No probe, or a probe without an answer, counts as powered on but unknown; PollInterval then
// gives nothing, and the polling stops.
void BlankingWatch::PollPower() {
  const std::optional<bool> off = probe_ ? probe_() : std::nullopt;
  powerKnown_ = off.has_value();
  powerOff_ = off.value_or(false);
  SetScreenDark(DarkSource::kPowerOff, powerOff_);
}

// Input may have woken the monitor, so one last found off is asked about at once, not at the next
// timed poll.
void BlankingWatch::Input() {
  if (powerOff_) PollPower();
}

std::optional<std::chrono::milliseconds> BlankingWatch::PollInterval() const {
  if (!powerKnown_) return std::nullopt;
  return powerOff_ ? kPollWhileOff : kPollWhileOn;
}

namespace {

// Standby, suspend and off all leave the picture unseen; a server with power
// management switched off keeps its monitor on.
std::optional<bool> MonitorOff(xcb_connection_t* c) {
  xcb_dpms_info_reply_t* info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
  if (!info) return std::nullopt;
  const bool off = info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
  std::free(info);
  return off;
}

// The reply belongs to the connection's cache and must not be freed, unlike the replies to the
// queries.
bool HasExtension(xcb_connection_t* c, xcb_extension_t* id) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, id);
  return ext && ext->present;
}

class X11Blanking final : public QAbstractNativeEventFilter {
 public:
  // The probe keeps the connection, which must therefore outlive this object.
  explicit X11Blanking(xcb_connection_t* c)
      : watch_(HasExtension(c, &xcb_dpms_id)
                                   ? BlankingWatch::PowerProbe([c] { return MonitorOff(c); })
                                   : BlankingWatch::PowerProbe()) {
    poll_.setSingleShot(true);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    if (HasExtension(c, &xcb_screensaver_id)) {
      // The server assigns extension event numbers at run time, so the number is counted from the
      // base it reports.
      saverEvent_ = xcb_get_extension_data(c, &xcb_screensaver_id)->first_event + XCB_SCREENSAVER_NOTIFY;
      for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        xcb_screensaver_select_input(c, root, XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        if (!first_) first_ = root;
      }
      // Already blanked when the show starts: dark from the start.
      if (xcb_screensaver_query_info_reply_t* info =
              xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, first_), nullptr)) {
        if (info->state == XCB_SCREENSAVER_STATE_ON && info->kind != XCB_SCREENSAVER_KIND_EXTERNAL)
          watch_.SaverActive(true);
        std::free(info);
      }
    }
    Poll();
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client: 0x82 and 0x02 are both a key press.
    const std::uint8_t kind = e->response_type & ~0x80;
    // Without the extension saverEvent_ stays 0, which is also the type of an X error, hence the
    // first test.
    if (saverEvent_ && kind == saverEvent_) {
      auto* n = reinterpret_cast<xcb_screensaver_notify_event_t*>(e);
      // An external screen saver is a client's window (the show may be that client, or
      // draw inside it): only the server's own blanking and pattern hide the picture.
      if (n->state == XCB_SCREENSAVER_STATE_ON && n->kind != XCB_SCREENSAVER_KIND_EXTERNAL)
        watch_.SaverActive(true);
      else if (n->state == XCB_SCREENSAVER_STATE_OFF || n->state == XCB_SCREENSAVER_STATE_DISABLED)
        watch_.SaverActive(false);
      return false;
    }
    switch (kind) {
      case XCB_KEY_PRESS:
      case XCB_BUTTON_PRESS:
      case XCB_MOTION_NOTIFY:
      case XCB_GE_GENERIC:  // the toolkit's pointer and keyboard events
        // While the picture is seen, input costs no round trip to the server.
        if (!media::ScreenSeen()) {
          watch_.Input();
          Schedule();
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void Poll() {
    watch_.PollPower();
    Schedule();
  }
  void Schedule() {
    const auto every = watch_.PollInterval();
    if (every) poll_.start(static_cast<int>(every->count()));
    else poll_.stop();
  }

  BlankingWatch watch_;
  QTimer poll_;
  std::uint8_t saverEvent_ = 0;
  xcb_window_t first_ = 0;
};

}  // namespace

void WatchX11Blanking() {
  // Without a connection nothing is kept, so a later call can still start the watch.
  static std::unique_ptr<X11Blanking> watching;
  if (watching) return;
  xcb_connection_t* c = ToolkitConnection();
  if (!c) return;
  watching = std::make_unique<X11Blanking>(c);
}

}  // namespace vantera::qt
