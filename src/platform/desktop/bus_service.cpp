#include "platform/desktop/bus_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <algorithm>

namespace vantera::desktop {

BusService::BusService(IdleEvents& events, const QDBusConnection& bus, std::function<void()> changed,
                       std::function<qint64()> idleMs)
    : events_(events), changed_(std::move(changed)), idleMs_(std::move(idleMs)) {
  watcher_.setConnection(bus);
  watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
    watcher_.removeWatchedService(name);
    events_.OwnerGone(name.toStdString());
    changed_();
  });
}

QString BusService::Caller() const { return calledFromDBus() ? message().service() : QString(); }

uint BusService::Inhibit(const QString& application, const QString& reason) {
  const QString caller = Caller();
  const uint cookie = events_.Inhibit(caller.toStdString(), application.toStdString(), reason.toStdString());
  // Watched from the call on: a caller that already left is reported gone at once.
  watcher_.addWatchedService(caller);
  if (calledFromDBus() && !connection().interface()->isServiceRegistered(caller).value()) {
    watcher_.removeWatchedService(caller);
    events_.OwnerGone(caller.toStdString());
  }
  changed_();
  return cookie;
}

void BusService::UnInhibit(uint cookie) {
  const QString caller = Caller();
  if (!events_.UnInhibit(cookie, caller.toStdString())) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no inhibit of this caller has that cookie"));
    return;
  }
  changed_();
}

void BusService::SimulateUserActivity() {
  events_.SimulateUserActivity();
  changed_();
}

bool BusService::GetActive() { return events_.ShowActive(); }

// Only the user's input ends a show: asked to stop one, this answers false.
bool BusService::SetActive(bool active) { return active && events_.ActivateShow(); }

uint BusService::GetSessionIdleTime() { return static_cast<uint>(std::max<qint64>(0, idleMs_()) / 1000); }

}  // namespace vantera::desktop
