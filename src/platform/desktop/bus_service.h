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
  // `changed`: an inhibit or the activity changed, look again now; `idleMs`: the X
  // server's idle time now.
  BusService(IdleEvents& events, const QDBusConnection& bus, std::function<void()> changed,
             std::function<qint64()> idleMs);

 public slots:
  Q_SCRIPTABLE uint Inhibit(const QString& application, const QString& reason);
  Q_SCRIPTABLE void UnInhibit(uint cookie);
  Q_SCRIPTABLE void SimulateUserActivity();
  Q_SCRIPTABLE bool GetActive();
  Q_SCRIPTABLE bool SetActive(bool active);
  Q_SCRIPTABLE uint GetSessionIdleTime();

 private:
  QString Caller() const;
  IdleEvents& events_;
  QDBusServiceWatcher watcher_;
  std::function<void()> changed_;
  std::function<qint64()> idleMs_;
};

}  // namespace vantera::desktop
