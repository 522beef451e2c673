#include "platform/desktop/idle_session.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/desktop/bus_service.h"

namespace vantera::desktop {

namespace {

constexpr char kServiceName[] = "org.freedesktop.ScreenSaver";

std::string DisplayName() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : "";
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The X server's idle time through MIT-SCREEN-SAVER.
class IdleClock {
 public:
  bool Open(std::string& problem) {
    int screenNumber = 0;
    conn_ = xcb_connect(nullptr, &screenNumber);
    if (!conn_ || xcb_connection_has_error(conn_)) {
      problem = DisplayProblem();
      return false;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_screensaver_id);
    if (!ext || !ext->present) {
      problem = "vantera-desktop: the X display " + DisplayName() +
                " has no MIT-SCREEN-SAVER extension: the idle time cannot be known";
      return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
      problem = "vantera-desktop: the X display " + DisplayName() + " has no screen";
      return false;
    }
    root_ = it.data->root;
    return true;
  }
  ~IdleClock() {
    if (conn_) xcb_disconnect(conn_);
  }
  // Milliseconds since the user's last input; -1 when the server did not answer.
  std::int64_t IdleMs() {
    xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
        conn_, xcb_screensaver_query_info(conn_, root_), nullptr);
    if (!info) return -1;
    const std::int64_t ms = info->ms_since_user_input;
    std::free(info);
    return ms;
  }
  // The X server's own screen-saver time-out in seconds ("xset s"); -1 without an answer.
  int ServerTimeOut() {
    xcb_get_screen_saver_reply_t* r = xcb_get_screen_saver_reply(conn_, xcb_get_screen_saver(conn_), nullptr);
    if (!r) return -1;
    const int timeout = r->timeout;
    std::free(r);
    return timeout;
  }
  int Fd() const { return xcb_get_file_descriptor(conn_); }
  // Drops whatever the server sent; false once the connection is broken.
  bool Drain() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) std::free(e);
    return !xcb_connection_has_error(conn_);
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace

std::string DisplayProblem() {
  const std::string name = DisplayName();
  if (name.empty()) return "vantera-desktop: no X display: DISPLAY is not set";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok ? std::string() : "vantera-desktop: cannot open the X display " + name;
}

int RunIdleSession(int& argc, char** argv, IdleEvents& events) {
  IdleClock clock;
  std::string problem;
  if (!clock.Open(problem)) {
    std::cerr << problem << '\n';
    return 1;
  }

  // SIGTERM and SIGINT end the loop through a descriptor; SIGCHLD is never ours (the
  // products are detached), SIGPIPE never ends us.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int sigFd = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("vantera-desktop"));

  // Switched off later by somebody ("xset s off"): they want no screen saver for now.
  const bool serverSaverWasOn = clock.ServerTimeOut() > 0;
  QTimer look;
  look.setSingleShot(true);
  look.setTimerType(Qt::PreciseTimer);

  // The initialisation files are replaced by a rename, which ends a watch on the file:
  // their folder is watched too, and the files are watched afresh at every look. Watches
  // what exists of the paths; true when one is watched that was not before.
  QFileSystemWatcher files;
  auto watch = [&] {
    bool added = false;
    for (const auto& path : events.WatchedPaths()) {
      const QString p = Q(path);
      if (QFileInfo::exists(p) && !files.files().contains(p) && !files.directories().contains(p))
        added = files.addPath(p) || added;
    }
    return added;
  };

  std::unique_ptr<BusService> service;
  auto lookNow = [&] {
    const std::int64_t idle = clock.IdleMs();
    if (idle < 0) {
      app.exit(0);
      return;
    }
    // A Windows directory or a file made since the last look: read the choice afresh.
    if (watch()) events.FilesChanged();
    const std::int64_t next = events.Look(idle, serverSaverWasOn && clock.ServerTimeOut() == 0);
    look.start(static_cast<int>(std::clamp<std::int64_t>(next, 1, 24 * 3600 * 1000)));
  };
  QObject::connect(&look, &QTimer::timeout, &app, lookNow);

  QSocketNotifier endSignals(sigFd, QSocketNotifier::Read);
  QObject::connect(&endSignals, &QSocketNotifier::activated, &app, [&] {
    signalfd_siginfo info{};
    while (::read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    app.exit(0);
  });
  QSocketNotifier xEvents(clock.Fd(), QSocketNotifier::Read);
  QObject::connect(&xEvents, &QSocketNotifier::activated, &app, [&] {
    if (!clock.Drain()) {
      std::cerr << "vantera-desktop: the X display " << DisplayName() << " went away\n";
      app.exit(0);
    }
  });

  auto changed = [&] {
    events.FilesChanged();
    lookNow();
  };
  QObject::connect(&files, &QFileSystemWatcher::fileChanged, &app, changed);
  QObject::connect(&files, &QFileSystemWatcher::directoryChanged, &app, changed);
  watch();

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::cerr << "vantera-desktop: no session bus (" << bus.lastError().message().toStdString()
              << "): programs cannot hold the screen saver off\n";
  } else {
    service = std::make_unique<BusService>(events, bus, [&] { lookNow(); }, [&] { return clock.IdleMs(); });
    const auto options = QDBusConnection::ExportScriptableSlots;
    bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), service.get(), options);
    bus.registerObject(QStringLiteral("/ScreenSaver"), service.get(), options);
    const auto reply = bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                                        QDBusConnectionInterface::QueueService,
                                                        QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid())
      std::cerr << "vantera-desktop: cannot ask for " << kServiceName << " on the session bus: "
                << reply.error().message().toStdString() << '\n';
    else if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
      std::cerr << "vantera-desktop: serving " << kServiceName << " on the session bus\n";
    else if (reply.value() == QDBusConnectionInterface::ServiceQueued)
      std::cerr << "vantera-desktop: " << kServiceName
                << " belongs to another program; it is ours when that one leaves\n";
  }

  lookNow();
  const int status = app.exec();
  if (service) {
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/ScreenSaver"));
    bus.interface()->unregisterService(QString::fromLatin1(kServiceName));
  }
  if (sigFd >= 0) ::close(sigFd);
  return status;
}

}  // namespace vantera::desktop
