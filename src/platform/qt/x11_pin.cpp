#include "platform/qt/x11_pin.h"

#include "platform/qt/dialog_pin_frame.h"
#include "platform/qt/x11_fill.h"
#include "platform/qt/x11_connection.h"
#include "platform/qt/x11_monitors.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace vantera::qt {

namespace {

// The number of the screen the toolkit shows its windows on: DISPLAY's ".N", else 0.
int DefaultScreenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype colon = display.lastIndexOf(':');
  const qsizetype dot = display.lastIndexOf('.');
  return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

// Adds these events to what the toolkit already selects on a window.
void SelectMore(xcb_connection_t* c, xcb_window_t w, uint32_t mask) {
  auto cookie = xcb_get_window_attributes(c, w);
  if (auto* attrs = xcb_get_window_attributes_reply(c, cookie, nullptr)) {
    mask |= attrs->your_event_mask;
    free(attrs);
  }
  xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
}

bool GrabKeyboard(xcb_connection_t* c, xcb_window_t w) {
  auto cookie = xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                  XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* err = nullptr;
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(c, cookie, &err);
  free(err);
  const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  free(reply);
  return ok;
}

bool GrabPointer(xcb_connection_t* c, xcb_window_t w) {
  const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                        XCB_EVENT_MASK_LEAVE_WINDOW;
  auto cookie = xcb_grab_pointer(c, 0, w, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                 XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  xcb_generic_error_t* err = nullptr;
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(c, cookie, &err);
  free(err);
  const bool ok = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
  free(reply);
  return ok;
}

// The window's X window as it is now. The toolkit makes the X window anew when a shown
// window's kind changes (override-redirect) without telling the widget, so the widget's
// own cached id can name a window that is gone.
xcb_window_t NativeOf(QWidget* w) {
  if (!w) return XCB_NONE;
  if (QWindow* handle = w->windowHandle()) return static_cast<xcb_window_t>(handle->winId());
  return static_cast<xcb_window_t>(w->winId());
}

}  // namespace

// What a pinned window is: one no window manager handles, kept above all others.
constexpr Qt::WindowFlags kPinnedFlags =
    Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;

// A plain X window in the show's colour over (the rest of) one screen, kept just below
// the covered window; the server paints it, nothing of the toolkit is involved.
struct Cover {
  int screen = 0;
  xcb_window_t id = XCB_NONE;
  QRect area;
};

struct Pinning::Impl final : QAbstractNativeEventFilter, QObject {
  xcb_connection_t* conn = ToolkitConnection();
  // The covered window (the show's): on the primary monitor of its screen, every other
  // part of every screen under covers while it is shown.
  QPointer<QWidget> covered;
  QColor coverColour = Qt::black;
  std::vector<X11Screen> screens;
  std::vector<Cover> covers;
  bool coversMapped = false;
  QTimer relayout;
  std::vector<QPointer<QWidget>> pinned;     // restack order, last on top
  std::vector<QPointer<QWidget>> grabStack;  // innermost last
  QPointer<QWidget> grabbedOn;               // the window both grabs are on now
  QTimer retry;
  bool watching = false;
  // Both grabs are ours (on grabbedOn, or still on the window below it while the grab
  // moves on): from the first success until they are released.
  bool held = false;
  QElapsedTimer waiting;  // since the first attempt that found the grabs not ours
  std::function<void()> noGrab;
  bool drawFrames = false;  // frames for pinned dialogs without an X connection too

  Impl() {
    retry.setInterval(10);
    QObject::connect(&retry, &QTimer::timeout, [this] { TakeGrab(); });
    // A change of the monitors comes as a burst of notifications: one new layout after it.
    relayout.setSingleShot(true);
    relayout.setInterval(50);
    QObject::connect(&relayout, &QTimer::timeout, [this] { Layout(); });
  }
  ~Impl() override {
    if (watching && qApp) qApp->removeNativeEventFilter(this);
  }

  static void Drop(std::vector<QPointer<QWidget>>& list, QWidget* w) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; }),
               list.end());
  }

  // Every root: windows mapped on it (to stay above them), its own size and its
  // monitors (to keep every monitor covered).
  void Watch() {
    if (!conn || watching) return;
    watching = true;
    if (screens.empty()) screens = QueryScreens(conn);
    for (const X11Screen& screen : screens) {
      SelectMore(conn, screen.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
      WatchMonitorChanges(conn, screen.root);
    }
    xcb_flush(conn);
    qApp->installNativeEventFilter(this);
  }

  bool IsOurs(xcb_window_t w) const {
    for (const auto& p : pinned)
      if (p && NativeOf(p) == w) return true;
    for (const Cover& c : covers)
      if (c.id == w) return true;
    return false;
  }

  const X11Screen* ScreenNumbered(int number) const {
    for (const X11Screen& s : screens)
      if (s.number == number) return &s;
    return nullptr;
  }

  // The primary monitor of the toolkit's screen, in the toolkit's (scaled) pixels: a
  // scale factor keeps the monitor's corner and divides its size.
  QRect Primary() {
    if (conn && screens.empty()) screens = QueryScreens(conn);
    const X11Screen* screen = ScreenNumbered(DefaultScreenNumber());
    if (!screen && !screens.empty()) screen = &screens.front();
    QScreen* qs = QGuiApplication::primaryScreen();
    if (!screen) return qs ? qs->geometry() : QRect(0, 0, 640, 480);
    const qreal ratio = qs ? qs->devicePixelRatio() : 1.0;
    const QRect native = screen->primary;
    return QRect(native.topLeft(), QSize(qRound(native.width() / ratio), qRound(native.height() / ratio)));
  }

  // What must be covered: every screen, less the primary monitor of the covered
  // window's own screen when that is all of it.
  void Layout() {
    if (conn) screens = QueryScreens(conn);
    if (covered) {
      const QRect primary = Primary();
      covered->setFixedSize(primary.size());
      covered->move(primary.topLeft());
    }
    if (!conn) return;
    std::vector<Cover> wanted;
    if (covered) {
      const int own = DefaultScreenNumber();
      for (const X11Screen& s : screens)
        if (s.number != own || s.area != s.primary) wanted.push_back({s.number, XCB_NONE, s.area});
    }
    // Covers that are no longer wanted go; the others are resized or made.
    for (Cover& c : covers) {
      auto it = std::find_if(wanted.begin(), wanted.end(), [&c](const Cover& w) { return w.screen == c.screen; });
      if (it == wanted.end()) {
        xcb_destroy_window(conn, c.id);
        c.id = XCB_NONE;
        continue;
      }
      it->id = c.id;
      if (c.area != it->area) {
        const uint32_t values[] = {static_cast<uint32_t>(it->area.x()), static_cast<uint32_t>(it->area.y()),
                                   static_cast<uint32_t>(it->area.width()), static_cast<uint32_t>(it->area.height())};
        xcb_configure_window(conn, c.id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
      }
    }
    for (Cover& w : wanted)
      if (w.id == XCB_NONE) w.id = MakeCover(w);
    covers = std::move(wanted);
    if (coversMapped)
      for (const Cover& c : covers) xcb_map_window(conn, c.id);
    Restack();
  }

  xcb_window_t MakeCover(const Cover& c) {
    const X11Screen* screen = ScreenNumbered(c.screen);
    if (!screen) return XCB_NONE;
    const xcb_window_t id = xcb_generate_id(conn);
    const uint32_t values[] = {PixelOf(conn, screen->colormap, coverColour), 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, id, screen->root, static_cast<int16_t>(c.area.x()),
                      static_cast<int16_t>(c.area.y()), static_cast<uint16_t>(c.area.width()),
                      static_cast<uint16_t>(c.area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    static constexpr char kName[] = "vantera cover";
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof kName - 1, kName);
    return id;
  }

  void MapCovers(bool on) {
    if (coversMapped == on) return;
    coversMapped = on;
    if (!conn) return;
    for (const Cover& c : covers) {
      if (on) xcb_map_window(conn, c.id);
      else xcb_unmap_window(conn, c.id);
    }
    if (on) Restack();
    xcb_flush(conn);
  }

  void Recolour() {
    if (!conn) return;
    for (const Cover& c : covers) {
      const X11Screen* screen = ScreenNumbered(c.screen);
      if (!screen) continue;
      const uint32_t pixel = PixelOf(conn, screen->colormap, coverColour);
      xcb_change_window_attributes(conn, c.id, XCB_CW_BACK_PIXEL, &pixel);
      xcb_clear_area(conn, 0, c.id, 0, 0, 0, 0);
    }
    xcb_flush(conn);
  }

  // The covers come and go with the covered window. They are mapped as it is about to
  // map (so it lands above them); a hide followed at once by a show (the toolkit makes
  // a new native window when the window is pinned) leaves them where they are.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == covered) {
      if (e->type() == QEvent::Show) {
        MapCovers(true);
      } else if (e->type() == QEvent::Hide) {
        QTimer::singleShot(0, this, [this] { MapCovers(covered && covered->isVisible()); });
      }
    }
    return false;
  }

  void Restack() {
    if (!conn) return;
    Drop(pinned, nullptr);
    // The covers first, so every pinned window stands above them.
    if (coversMapped) {
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      for (const Cover& c : covers) xcb_configure_window(conn, c.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    for (const auto& p : pinned) {
      if (!p || !p->isVisible()) continue;
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(conn, NativeOf(p), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    xcb_flush(conn);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7F) == XCB_MAP_NOTIFY) {
      auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
      if (!IsOurs(map->window)) Restack();
    } else if (IsMonitorChange(conn, ev, screens)) {
      relayout.start();
    }
    return false;
  }

  // Takes both grabs on the innermost window of the grab stack; retried by the timer
  // until they hold.
  void TakeGrab() {
    Drop(grabStack, nullptr);
    if (grabStack.empty()) {
      retry.stop();
      if (conn && grabbedOn) Ungrab();
      grabbedOn = nullptr;
      return;
    }
    QWidget* w = grabStack.back();
    if (!conn) {
      grabbedOn = w;
      return;
    }
    w->winId();  // makes sure the window exists
    const xcb_window_t id = NativeOf(w);
    const bool keyboard = GrabKeyboard(conn, id);
    const bool pointer = GrabPointer(conn, id);
    if (keyboard && pointer) {
      grabbedOn = w;
      held = true;
      waiting.invalidate();
      retry.stop();
    } else {
      grabbedOn = nullptr;
      if (!retry.isActive()) retry.start();
      if (!held) GiveUpLate();
    }
  }

  void Ungrab() {
    xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(conn, XCB_CURRENT_TIME);
    xcb_flush(conn);
    held = false;
    waiting.invalidate();
  }

  // Another client holds the input: after kGrabPatience of trying, say so.
  void GiveUpLate() {
    if (!waiting.isValid()) waiting.start();
    if (waiting.elapsed() < kGrabPatience.count() || !noGrab) return;
    retry.stop();
    auto call = std::move(noGrab);
    noGrab = nullptr;
    call();
  }
};

Pinning::Pinning() : impl_(new Impl) {}
Pinning::~Pinning() { delete impl_; }

void Pinning::Topmost(QWidget* window) {
  if (!window) return;
  if ((window->windowFlags() & kPinnedFlags) != kPinnedFlags) {
    const bool shown = window->isVisible();
    const QRect where = window->geometry();
    window->setWindowFlags(window->windowFlags() | kPinnedFlags);
    if (shown) {
      window->setGeometry(where);
      window->show();
    }
    // The new flags make a new native window, which does not get an override cursor set
    // before the old one existed (a hidden pointer would show again): apply it anew.
    if (const QCursor* cursor = QGuiApplication::overrideCursor()) QGuiApplication::changeOverrideCursor(*cursor);
  }
  Impl::Drop(impl_->pinned, window);
  impl_->pinned.emplace_back(window);
  impl_->Watch();
  // Raising means nothing to the offscreen windows a Wayland show draws from.
  if (window->isVisible() && !impl_->drawFrames) window->raise();
  impl_->Restack();
  if ((impl_->conn || impl_->drawFrames) && !window->windowTitle().isEmpty()) DialogFrame::Attach(window, *this);
}

void Pinning::TopmostBelow(QWidget* window, QWidget* above) {
  if (!window) return;
  Impl::Drop(impl_->pinned, window);
  auto& pinned = impl_->pinned;
  auto at = std::find_if(pinned.begin(), pinned.end(),
                         [above](const QPointer<QWidget>& p) { return p == above; });
  pinned.insert(at, QPointer<QWidget>(window));
  impl_->Watch();
  impl_->Restack();
}

void Pinning::CoverScreen(QWidget* window) {
  if (!window) return;
  // A window that covers the screen is pinned once shown. Made with those flags before
  // it is first shown, its native window stays the same then: pinning a shown window
  // makes a new one, and between the two the desktop showed through the cover.
  if (!window->isVisible() && (window->windowFlags() & kPinnedFlags) != kPinnedFlags)
    window->setWindowFlags(window->windowFlags() | kPinnedFlags);
  if (impl_->covered != window) {
    if (impl_->covered) impl_->covered->removeEventFilter(impl_);
    impl_->covered = window;
    window->installEventFilter(impl_);
  }
  impl_->Watch();
  impl_->Layout();
  impl_->MapCovers(window->isVisible());
}

void Pinning::SetCoverColour(QWidget* window, const QColor& colour) {
  if (!window || window != impl_->covered || colour == impl_->coverColour) return;
  impl_->coverColour = colour;
  impl_->Recolour();
}

QRect Pinning::PrimaryMonitor() const { return impl_->Primary(); }

void Pinning::SystemModal(QWidget* window) {
  if (!window) return;
  Impl::Drop(impl_->grabStack, window);
  impl_->grabStack.emplace_back(window);
  impl_->TakeGrab();
}

void Pinning::Shown(QWidget* window) {
  if (!window || impl_->grabStack.empty() || impl_->grabStack.back() != window) return;
  if (impl_->grabbedOn != window) impl_->TakeGrab();
}

void Pinning::Forget(QWidget* window) {
  if (!window) return;
  const bool wasHolder = !impl_->grabStack.empty() && impl_->grabStack.back() == window;
  Impl::Drop(impl_->pinned, window);
  Impl::Drop(impl_->grabStack, window);
  if (wasHolder || impl_->grabbedOn == window) {
    impl_->grabbedOn = nullptr;
    if (impl_->grabStack.empty() && impl_->conn) impl_->Ungrab();
    impl_->TakeGrab();
  }
}

void Pinning::SetNoGrab(std::function<void()> noGrab) { impl_->noGrab = std::move(noGrab); }

QWidget* Pinning::GrabHolder() const {
  Impl::Drop(impl_->grabStack, nullptr);
  return impl_->grabStack.empty() ? nullptr : impl_->grabStack.back().data();
}

std::vector<QWidget*> Pinning::Stack() const {
  std::vector<QWidget*> shown;
  for (const auto& p : impl_->pinned)
    if (p && p->isVisible()) shown.push_back(p.data());
  return shown;
}

void Pinning::DrawFrames(bool on) { impl_->drawFrames = on; }

bool Pinning::Grabbed() const { return impl_->grabbedOn && impl_->grabbedOn == GrabHolder(); }

}  // namespace vantera::qt
