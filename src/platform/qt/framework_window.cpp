/*
 * Finds the X11 window a framework names on the command line and keeps the show's widget inside
 * it. The parsed number goes to FrameworkHost, whose constructor turns 0 into a root window,
 * measures the window and starts two watchers: a pipe written by the signal handler and a timer
 * that asks for the geometry four times a second. Both report through the same `end` callback.
 * Embed relies on the foreign window and the size found at construction.
 */
#include "platform/qt/framework_window.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QSize>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "platform/qt/x11_connection.h"

namespace vantera::qt {

namespace {

std::optional<std::uint32_t> ParseWindowId(const char* text) {
  if (!text || !*text) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  // strtoull takes a minus sign and wraps the value, so the sign is looked for in the text itself.
  // 0 and 0xffffffff are refused because they have meanings of their own here: the root window and
  // kBadWindow.
  if (errno != 0 || *end != '\0' || v == 0 || v > 0xfffffffeULL || text[0] == '-') return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The root window of the screen $DISPLAY names (":0.1" is the second screen's).
xcb_window_t RootWindow(xcb_connection_t* c) {
  char* host = nullptr;
  int display = 0, screen = 0;
  if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
  std::free(host);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Stops on the last screen when the number is too high, so `it.data` still points at a screen.
  for (int i = 0; i < screen && it.rem > 1; ++i) xcb_screen_next(&it);
  return it.data->root;
}

int signalPipe[2] = {-1, -1};

// A handler gets no context, so the pipe is global. Little may be called inside a signal handler,
// so it just writes a byte; the notifier on the read end then runs `end` from the event loop.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

std::optional<std::uint32_t> FrameworkWindowFromArguments(int argc, char** argv, std::ostream& err) {
  bool root = false;
  for (int i = 1; i < argc; ++i) {
    // Frameworks write these with one dash or two, the value after a blank or an "=".
    const std::string_view written = argv[i];
    // Drops one of two dashes, so "--root" and "-root" both compare as "-root"; messages use
    // `written`, the form the user typed.
    std::string_view arg = written.starts_with("--") ? written.substr(1) : written;
    if (arg == "-root") {
      root = true;
      continue;
    }
    const char* value = nullptr;
    // An ID missing at the end of the line leaves null, which ParseWindowId refuses like a
    // malformed one.
    if (arg == "-window-id") value = i + 1 < argc ? argv[i + 1] : nullptr;
    else if (arg.starts_with("-window-id=")) value = argv[i] + written.find('=') + 1;
    else continue;
    // A window named outright wins over "root" (a settings program's preview passes both).
    const auto id = ParseWindowId(value);
    if (!id) {
      err << ProgramName() << ": " << written.substr(0, written.find('=')) << " needs the number of a window\n";
      return kBadWindow;
    }
    return id;
  }
  if (!root) return std::nullopt;
  const char* named = std::getenv("XSCREENSAVER_WINDOW");
  if (!named || !*named) return 0u;  // the root window of the display's screen
  const auto id = ParseWindowId(named);
  if (!id) {
    err << ProgramName() << ": XSCREENSAVER_WINDOW names no window\n";
    return kBadWindow;
  }
  return id;
}

struct FrameworkHost::Impl {
  xcb_window_t window = 0;
  QPointer<QWindow> foreign;
  QPointer<QWidget> embedded;
  std::function<void()> end;
  QTimer watch;
  std::unique_ptr<QSocketNotifier> stopSignals;
  QSize size{640, 480};

  // The window's size, or nothing when it is gone.
  std::optional<QSize> Query() const {
    xcb_connection_t* c = ToolkitConnection();
    if (!c) return std::nullopt;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!g) return std::nullopt;
    const QSize s(g->width, g->height);
    std::free(g);
    return s;
  }
};

FrameworkHost::FrameworkHost(std::uint32_t window, std::function<void()> end) : impl_(std::make_unique<Impl>()) {
  impl_->end = std::move(end);
  xcb_connection_t* c = ToolkitConnection();
  impl_->window = window;
  if (c && window == 0) impl_->window = RootWindow(c);
  impl_->foreign = QWindow::fromWinId(impl_->window);
  // When the query fails, the size stays 640 by 480.
  if (const auto s = impl_->Query()) impl_->size = *s;
  // The framework ends a program of its list with a signal.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    impl_->stopSignals = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(impl_->stopSignals.get(), &QSocketNotifier::activated, [this] { impl_->end(); });
  }
  // Its window going away ends the show too; a new size is followed.
  impl_->watch.setInterval(250);
  QObject::connect(&impl_->watch, &QTimer::timeout, [this] {
    const auto s = impl_->Query();
    if (!s) {
      impl_->end();
      return;
    }
    if (*s != impl_->size) {
      impl_->size = *s;
      if (impl_->embedded) impl_->embedded->setFixedSize(*s);
    }
  });
  impl_->watch.start();
}

FrameworkHost::~FrameworkHost() = default;

QSize FrameworkHost::Size() const { return impl_->size; }

void FrameworkHost::Embed(QWidget* window) {
  if (!window) return;
  impl_->embedded = window;
  window->setFixedSize(impl_->size);
  // Forces the native window into being; without it windowHandle() could be null and the
  // reparenting below would be skipped.
  window->winId();
  if (QWindow* handle = window->windowHandle(); handle && impl_->foreign) {
    handle->setParent(impl_->foreign);
    handle->setPosition(0, 0);
  }
  window->show();
}

}  // namespace vantera::qt
