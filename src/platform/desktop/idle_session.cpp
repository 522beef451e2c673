/*
 * Runs the idle watcher's event loop on one thread. It picks an idle source, offers the bus object
 * when there is a session bus, and then sleeps in one poll over the ending signals, the watched
 * files, the source and the bus. What wakes it is passed on to IdleEvents, directly or through the
 * source and the bus service. The service asks the source for the idle time and a source may
 * itself live on the bus, so they are taken down in that order: service, source, bus.
 */
#include "platform/desktop/idle_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/desktop/bus_service.h"
#include "platform/desktop/idle_sources.h"
#include "platform/messages.h"

namespace vantera::desktop {

namespace {

// An unset variable and an empty one both come back as "", so callers test only for emptiness.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

// The watched files and folders through inotify. The initialisation files are replaced
// by a rename, so their folder is what is watched; a folder that does not exist yet is
// looked for through the nearest one above it that does.
class FileWatch {
 public:
  explicit FileWatch(IdleEvents& events) : events_(events), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    Rewatch();
  }
  ~FileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Fd() const { return fd_; }
  void Readable() {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
    Rewatch();
    events_.FilesChanged();
  }

 private:
  void Rewatch() {
    if (fd_ < 0) return;
    for (int wd : watches_) ::inotify_rm_watch(fd_, wd);
    watches_.clear();
    constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE |
                                    IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
    for (std::string path : events_.WatchedPaths()) {
      struct stat st {};
      // Climbs until a folder is found, which also turns a file's path into its folder. With
      // /home/u/.config/x/a.ini and no folder x, it ends at /home/u/.config, where the creation of
      // x will show. A relative path without any slash becomes empty and is left out.
      while (path.size() > 1 && (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        const auto slash = path.find_last_of('/');
        path = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
      }
      if (path.empty()) continue;
      const int wd = ::inotify_add_watch(fd_, path.c_str(), kMask);
      // inotify gives the same descriptor again for a folder already watched, so two files in one
      // folder make one entry.
      if (wd >= 0 && std::find(watches_.begin(), watches_.end(), wd) == watches_.end()) watches_.push_back(wd);
    }
  }

  IdleEvents& events_;
  int fd_;
  std::vector<int> watches_;
};

// The session bus through sd-bus; nullptr without one.
sd_bus* OpenBus(std::string& problem) {
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) {
    problem = std::strerror(-r);
    return nullptr;
  }
  return bus;
}

}  // namespace

// Monotonic, so that setting the wall clock neither stretches nor cuts a time-out.
std::int64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::string SessionDisplay() {
  const std::string wayland = Env("WAYLAND_DISPLAY");
  return wayland.empty() ? Env("DISPLAY") : wayland;
}

int RunIdleSession(IdleEvents& events) {
  // SIGTERM, SIGINT and SIGHUP end the loop through a descriptor; SIGCHLD is never ours
  // (the products are detached), SIGPIPE never ends us.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // This relies on the signals being blocked above: an unblocked one would take its default action
  // and end the process without the teardown at the end.
  const int sigFd = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);

  std::string busProblem;
  sd_bus* bus = OpenBus(busProblem);

  // The session's idle source: the strongest one that answers.
  std::unique_ptr<SessionSource> source;
  std::vector<std::string> problems;
  std::string problem;
  // `problem` is reused for each attempt, so a failure's text is stored before the next source is
  // tried.
  if (!Env("WAYLAND_DISPLAY").empty()) {
    source = OpenWaylandSource(events, problem);
    if (!source) {
      problems.push_back(problem);
      source = OpenGnomeSource(bus, events, problem);
      if (!source) problems.push_back(problem);
    }
  }
  // X11 is also the fallback of a Wayland session that has DISPLAY set. With neither variable set
  // it is still tried, so there is always a reason to print.
  if (!source && (Env("WAYLAND_DISPLAY").empty() || !Env("DISPLAY").empty())) {
    source = OpenX11Source(events, std::cerr, problem);
    if (!source) problems.push_back(problem);
  }
  if (!source) {
    // One line: every source tried and why it cannot serve.
    const std::string kPrefix = std::string(vantera::ProgramName()) + ": ";
    std::string line(kPrefix);
    for (std::size_t i = 0; i < problems.size(); ++i) {
      std::string_view p = problems[i];
      // Each reason may carry the program's name already; it is cut so that the line names it
      // once: "NAME: first; second".
      if (p.substr(0, kPrefix.size()) == kPrefix) p.remove_prefix(kPrefix.size());
      line += (i ? "; " : "");
      line += p;
    }
    if (!Env("WAYLAND_DISPLAY").empty()) line += ": nothing starts when the user is idle";
    std::cerr << line << '\n';
    if (bus) sd_bus_flush_close_unref(bus);
    if (sigFd >= 0) ::close(sigFd);
    return 1;
  }
  std::cerr << vantera::ProgramName() << ": the idle time from " << source->Name() << '\n';

  std::unique_ptr<BusService> service;
  if (!bus)
    std::cerr << vantera::ProgramName() << ": no session bus (" << busProblem << "): programs cannot hold the screen saver off\n";
  else
    service = std::make_unique<BusService>(bus, events, [&] { return source->IdleMs(); }, std::cerr);

  FileWatch files(events);
  events.Attach(source.get());

  bool running = true;
  while (running) {
    // Whatever the bus has queued is handled before the wait.
    int busState = 0;
    // sd_bus_process handles one step per call and answers 0 when nothing is left. Signals for a
    // source that listens on the bus are delivered here too.
    while (bus && (busState = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (bus && busState < 0) {
      std::cerr << vantera::ProgramName() << ": the session bus went away (" << std::strerror(-busState) << ")\n";
      // Leaving the loop still runs the teardown below. A source with a descriptor of its own goes
      // on without the bus, and the service goes before the connection it uses.
      if (source->Fd() < 0) break;  // the idle source lived on it
      service.reset();
      sd_bus_flush_close_unref(bus);
      bus = nullptr;
    }
    // Requests still buffered would otherwise stay unsent during the sleep, and their answers
    // would never wake it.
    source->Flush();
    if (bus) sd_bus_flush(bus);

    const std::int64_t tick = source->TickInMs();
    // Kept apart from `wait`, which the bus may shorten: waking early for the bus must not count
    // as the source's tick. Negative means no tick is due.
    const std::int64_t tickAt = tick < 0 ? -1 : NowMs() + tick;
    std::int64_t wait = tick;

    std::vector<pollfd> fds;
    fds.push_back({sigFd, POLLIN, 0});
    fds.push_back({files.Fd(), POLLIN, 0});
    // poll skips negative descriptors and leaves their revents 0, so a source without one, or a
    // failed inotify, needs no special case.
    fds.push_back({source->Fd(), POLLIN, 0});
    if (bus) {
      const int busEvents = sd_bus_get_events(bus);
      fds.push_back({sd_bus_get_fd(bus), static_cast<short>(busEvents < 0 ? POLLIN : busEvents), 0});
      std::uint64_t usec = 0;
      // sd-bus gives an absolute time in microseconds on the monotonic clock, or UINT64_MAX for
      // none.
      if (sd_bus_get_timeout(bus, &usec) >= 0 && usec != UINT64_MAX) {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        const std::uint64_t now = static_cast<std::uint64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
        // Rounded up: 1500 microseconds left make 2 ms. Rounded down, the poll would end too early
        // and the loop would spin until the time came.
        const auto busWait = static_cast<std::int64_t>(usec > now ? (usec - now + 999) / 1000 : 0);
        wait = wait < 0 ? busWait : std::min(wait, busWait);
      }
    }
    // A negative wait passes through and means no time limit. The cap of a day keeps the value
    // within an int; waking then just starts another round.
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>(wait, 24 * 3600 * 1000)));
    // After EINTR the revents are still the zeros set above, so the checks below do nothing. The
    // bus entry is not checked at all, since the next round processes the bus anyway.
    if (n < 0 && errno != EINTR) break;

    if (fds[0].revents) {
      signalfd_siginfo info{};
      while (::read(sigFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      running = false;
    }
    if (fds[1].revents) files.Readable();
    if (fds[2].fd >= 0 && fds[2].revents) {
      if ((fds[2].revents & (POLLERR | POLLHUP)) || !source->Readable()) {
        std::cerr << vantera::ProgramName() << ": the display " << SessionDisplay() << " went away\n";
        running = false;
      }
    }
    if (tickAt >= 0 && NowMs() >= tickAt) source->Tick();
  }
  // The events drop their pointer before the source is destroyed. The bus closes last, because the
  // service and a source on it still send their farewells, which the flush delivers.
  events.Attach(nullptr);
  service.reset();
  source.reset();
  if (bus) sd_bus_flush_close_unref(bus);
  if (sigFd >= 0) ::close(sigFd);
  return 0;
}

}  // namespace vantera::desktop
