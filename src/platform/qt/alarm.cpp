#include "platform/qt/alarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <glib.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <utility>

namespace vantera::qt {

// The timer file as a source of the GLib main loop: it is dispatched when the file is
// readable (GLib polls it with the loop's other files).
struct AlarmSource {
  GSource base;
  Alarm* alarm;

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<AlarmSource*>(source)->alarm->Rang();
    return G_SOURCE_CONTINUE;
  }
  static GSourceFuncs* Funcs() {
    static GSourceFuncs funcs = {nullptr, nullptr, &Dispatch, nullptr, nullptr, nullptr};
    return &funcs;
  }
};

namespace {

// Whether the toolkit's event loop on this thread runs GLib's default context: the
// application's own thread does, unless GLib is turned off for the toolkit.
bool LoopIsGlibDefault() {
  const QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  const QCoreApplication* app = QCoreApplication::instance();
  return loop && app && loop->inherits("QEventDispatcherGlib") && QThread::currentThread() == app->thread();
}

}  // namespace

Alarm::Alarm(std::function<void()> rang) : rang_(std::move(rang)) {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ >= 0 && LoopIsGlibDefault()) {
    source_ = g_source_new(AlarmSource::Funcs(), sizeof(AlarmSource));
    reinterpret_cast<AlarmSource*>(source_)->alarm = this;
    g_source_add_unix_fd(source_, fd_, G_IO_IN);
    // A source that may not recurse is taken out of the poll while it is dispatched and
    // put back after, which wakes the loop at once for nothing.
    g_source_set_can_recurse(source_, TRUE);
    g_source_attach(source_, g_main_context_default());
    return;
  }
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
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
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
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0) when.it_value.tv_nsec = 1;  // 0 would disarm
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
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
