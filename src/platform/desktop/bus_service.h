// The session bus's org.freedesktop.ScreenSaver object, forwarding to IdleEvents.
// Internal to the idle session.
#pragma once

#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QObject>

#include "platform/desktop.h"

namespace vantera::desktop {

class BusService final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  BusService(IdleEvents& events, const QDBusConnection& bus, std::function<void()> changed);

 public slots:
  Q_SCRIPTABLE uint Inhibit(const QString& application, const QString& reason);
  Q_SCRIPTABLE void UnInhibit(uint cookie);
  Q_SCRIPTABLE void SimulateUserActivity();
  Q_SCRIPTABLE bool GetActive();
  Q_SCRIPTABLE bool SetActive(bool active);
  Q_SCRIPTABLE uint GetSessionIdleTime();

 public:
  // The idle time of the last look, for GetSessionIdleTime.
  qint64 lastIdleMs = 0;

 private:
  QString Caller() const;
  IdleEvents& events_;
  QDBusServiceWatcher watcher_;
  std::function<void()> changed_;  // an inhibit or activity changed: look again now
};

}  // namespace vantera::desktop
