// A one-shot timer on a timer file of its own, for timers armed again and again (a nap
// of the show loop, the fallback of a presentation, several times a refresh): arming it
// is one system call and changes nothing in the event loop, where a toolkit timer is
// taken out of the event loop and put back each time it starts or stops. Where the
// toolkit's event loop is the GLib main loop, the timer file is a source of that loop
// and its ring a plain call, not an event sent through the toolkit. Without timer files
// it runs on a toolkit timer, to the millisecond.
//
// User-interface thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
struct _GSource;

namespace vantera::qt {

class Alarm {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // `rang` runs from the event loop once the armed time has come.
  explicit Alarm(std::function<void()> rang);
  ~Alarm();
  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // Rings at `at`, instead of any time armed before.
  void At(Time at);
  // Whether it is armed to ring no sooner than `earliest` and no later than `latest`:
  // a time as good as the one wanted, kept without arming it anew.
  bool ArmedWithin(Time earliest, Time latest) const { return armed_ >= earliest && armed_ <= latest; }
  // Rings at no time.
  void Off();
  bool Armed() const { return armed_ != Time::max(); }

 private:
  friend struct AlarmSource;
  void Rang();

  std::function<void()> rang_;
  int fd_ = -1;
  _GSource* source_ = nullptr;              // in the GLib main loop
  std::unique_ptr<QSocketNotifier> notifier_;  // in another event loop
  std::unique_ptr<QTimer> timer_;  // without a timer file
  Time armed_ = Time::max();
};

}  // namespace vantera::qt
