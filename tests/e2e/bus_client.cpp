// A program that holds the screen saver off, for the end-to-end tests of the idle
// watcher: it calls org.freedesktop.ScreenSaver.Inhibit on the session bus
// ($DBUS_SESSION_BUS_ADDRESS), prints "cookie N", and holds the inhibit until it ends
// (its death ends the inhibit) or until SIGUSR1, on which it calls UnInhibit, prints
// "released" and goes on running. "bus_client simulate" calls SimulateUserActivity once;
// "bus_client activate" and "bus_client deactivate" call SetActive(true) or (false) once
// and print the answer ("answer true").
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <cstdio>
#include <cstring>

namespace {
volatile sig_atomic_t release = 0;
void OnUsr1(int) { release = 1; }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"),
                       QStringLiteral("/org/freedesktop/ScreenSaver"),
                       QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
  if (!saver.isValid()) {
    std::printf("no service: %s\n", qPrintable(saver.lastError().message()));
    return 1;
  }
  if (argc > 1 && std::strcmp(argv[1], "simulate") == 0) {
    const QDBusMessage r = saver.call(QStringLiteral("SimulateUserActivity"));
    std::printf("%s\n", r.type() == QDBusMessage::ErrorMessage ? "failed" : "simulated");
    return r.type() == QDBusMessage::ErrorMessage ? 1 : 0;
  }
  if (argc > 1 && (std::strcmp(argv[1], "activate") == 0 || std::strcmp(argv[1], "deactivate") == 0)) {
    const QDBusReply<bool> r = saver.call(QStringLiteral("SetActive"), std::strcmp(argv[1], "activate") == 0);
    if (!r.isValid()) {
      std::printf("failed: %s\n", qPrintable(r.error().message()));
      return 1;
    }
    std::printf("answer %s\n", r.value() ? "true" : "false");
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = OnUsr1;
  ::sigaction(SIGUSR1, &sa, nullptr);
  const QDBusReply<uint> cookie =
      saver.call(QStringLiteral("Inhibit"), QStringLiteral("bus_client"), QStringLiteral("a test holds it off"));
  if (!cookie.isValid()) {
    std::printf("inhibit failed: %s\n", qPrintable(cookie.error().message()));
    return 1;
  }
  std::printf("cookie %u\n", cookie.value());
  std::fflush(stdout);
  for (;;) {
    ::pause();
    if (release) {
      release = 0;
      const QDBusMessage r = saver.call(QStringLiteral("UnInhibit"), cookie.value());
      std::printf("%s\n", r.type() == QDBusMessage::ErrorMessage ? "release failed" : "released");
      std::fflush(stdout);
    }
  }
}
