#include "platform/qt/alarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <utility>

namespace vantera::qt {

Alarm::Alarm(std::function<void()> rang) : rang_(std::move(rang)) {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Rang(); });
    return;
  }
  timer_ = std::make_unique<QTimer>();
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Rang(); });
}

Alarm::~Alarm() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void Alarm::At(Time at) {
  if (at == Time::max()) return Off();
  armed_ = at;
  if (timer_) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
    timer_->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
    return;
  }
  // The steady clock is the monotonic clock. Arming anew also takes back a ring that
  // was not read yet.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  if (spec.it_value.tv_sec <= 0 && spec.it_value.tv_nsec <= 0) spec.it_value.tv_nsec = 1;  // 0 would disarm
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void Alarm::Off() {
  if (!Armed()) return;
  armed_ = Time::max();
  if (timer_) {
    timer_->stop();
    return;
  }
  const itimerspec off{};
  timerfd_settime(fd_, 0, &off, nullptr);
}

void Alarm::Rang() {
  if (fd_ >= 0) {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) < 0) return;  // armed anew or taken back meanwhile
  }
  armed_ = Time::max();
  rang_();
}

}  // namespace vantera::qt
