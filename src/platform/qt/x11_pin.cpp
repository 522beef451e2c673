#include "platform/qt/x11_pin.h"

#include "platform/qt/dialog_pin_frame.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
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

xcb_connection_t* Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  return it.rem ? it.data->root : XCB_NONE;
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

struct Pinning::Impl final : QAbstractNativeEventFilter {
  xcb_connection_t* conn = Connection();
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

  Impl() {
    retry.setInterval(10);
    QObject::connect(&retry, &QTimer::timeout, [this] { TakeGrab(); });
  }
  ~Impl() override {
    if (watching && qApp) qApp->removeNativeEventFilter(this);
  }

  static void Drop(std::vector<QPointer<QWidget>>& list, QWidget* w) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [w](const QPointer<QWidget>& p) { return p.isNull() || p == w; }),
               list.end());
  }

  void Watch() {
    if (!conn || watching) return;
    watching = true;
    const xcb_window_t root = RootOf(conn);
    // Keep whatever the toolkit already selects on the root window.
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    auto cookie = xcb_get_window_attributes(conn, root);
    if (auto* attrs = xcb_get_window_attributes_reply(conn, cookie, nullptr)) {
      mask |= attrs->your_event_mask;
      free(attrs);
    }
    xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn);
    qApp->installNativeEventFilter(this);
  }

  bool IsOurs(xcb_window_t w) const {
    for (const auto& p : pinned)
      if (p && NativeOf(p) == w) return true;
    return false;
  }

  void Restack() {
    if (!conn) return;
    Drop(pinned, nullptr);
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
  const Qt::WindowFlags wanted =
      Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
  if ((window->windowFlags() & wanted) != wanted) {
    const bool shown = window->isVisible();
    const QRect where = window->geometry();
    window->setWindowFlags(window->windowFlags() | wanted);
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
  if (window->isVisible()) window->raise();
  impl_->Restack();
  if (impl_->conn && !window->windowTitle().isEmpty()) DialogFrame::Attach(window, *this);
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
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (screen) window->setGeometry(screen->geometry());
  window->show();
  impl_->Restack();
}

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

bool Pinning::Grabbed() const { return impl_->grabbedOn && impl_->grabbedOn == GrabHolder(); }

}  // namespace vantera::qt
