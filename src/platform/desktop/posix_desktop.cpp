#include "platform/desktop/posix_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"

namespace vantera::desktop {

namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string NameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Makes a folder and the folders above it that are missing, private to the user.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || !EndsWithIgnoringCase(name, suffix)) continue;
    const std::string path = base + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string> HeadOf(const std::string& path, std::size_t limit) {
  // A FIFO or a device is never waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(std::min<std::size_t>(limit, static_cast<std::size_t>(st.st_size)));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

bool IsFolderAt(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The look's reader on its thread: the file calls and nothing else.
struct FileReader final : DesktopServices {
  std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) const override {
    return FilesIn(folder, suffix);
  }
  std::optional<std::string> ReadHead(const std::string& path, std::size_t limit) const override {
    return HeadOf(path, limit);
  }
  bool IsFolder(const std::string& path) const override { return IsFolderAt(path); }
  std::string SystemDirectory() const override { return {}; }
  bool StartProgram(const std::string&, const std::string&) override { return false; }
  std::vector<std::string> RunningProducts() const override { return {}; }
  std::vector<Running> RunningProductProcesses() const override { return {}; }
  bool EndProcess(int) override { return false; }
};

// What the relay process tells the chooser first: the product runs, or its start failed.
constexpr char kStarted = 'S';
constexpr char kStartFailed = 'E';
// ... and, when the product ended within its first seconds, this and what it wrote.
constexpr char kEndedAtOnce = 'Q';

// Only async-signal-safe calls from here to Relay()'s end: they run in a child of a
// process with threads.
std::int64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes it all, or as much as the reader takes; false when the reader is gone.
bool WriteOut(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The relay: the product's parent. Starts the product with its standard error on a
// pipe, copies that pipe to its own standard error for as long as the product writes,
// and during the product's first kQuickEndMs to `report` as well; `report` is closed at
// the end of those seconds, after kEndedAtOnce and the text when the product ended by
// then.
[[noreturn]] void Relay(char* const argv[], int report) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);  // a reader gone is no reason to stop relaying
  auto fail = [report](int err) {
    const char tell[1] = {kStartFailed};
    WriteOut(report, tell, 1);
    WriteOut(report, reinterpret_cast<const char*>(&err), sizeof err);
    ::_exit(1);
  };
  int err[2], exec[2];
  if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(exec, O_CLOEXEC) != 0) fail(errno);
  const pid_t product = ::_Fork();
  if (product < 0) fail(errno);
  if (product == 0) {
    ::dup2(err[1], 2);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv);
    const int e = errno;
    WriteOut(exec[1], reinterpret_cast<const char*>(&e), sizeof e);
    ::_exit(127);
  }
  ::close(err[1]);
  ::close(exec[1]);
  int execError = 0;
  ssize_t got;
  do got = ::read(exec[0], &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  ::close(exec[0]);
  int status = 0;
  if (got > 0) {
    while (::waitpid(product, &status, 0) < 0 && errno == EINTR) {
    }
    fail(execError);
  }
  const char started[1] = {kStarted};
  WriteOut(report, started, 1);

  char kept[1 + kQuickEndTextLimit];
  kept[0] = kEndedAtOnce;
  std::size_t keptSize = 1;
  char buffer[4096];
  bool errOpen = true, ended = false;
  // One read of what the product wrote: relayed, and kept while `keep`.
  auto relayOnce = [&](int timeoutMs, bool keep) {
    pollfd p{err[0], POLLIN, 0};
    if (!errOpen || ::poll(&p, 1, timeoutMs) <= 0) return false;
    const ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
      errOpen = false;
      return false;
    }
    WriteOut(2, buffer, static_cast<std::size_t>(n));
    if (keep) {
      const std::size_t take = std::min(static_cast<std::size_t>(n), sizeof kept - keptSize);
      std::memcpy(kept + keptSize, buffer, take);
      keptSize += take;
    }
    return true;
  };
  const std::int64_t deadline = NowMs() + kQuickEndMs;
  for (;;) {
    if (::waitpid(product, &status, WNOHANG) == product) {
      ended = true;
      // What it wrote before it ended (a child of its own may keep the pipe open).
      while (relayOnce(100, true)) {
      }
      WriteOut(report, kept, keptSize);
      break;
    }
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    const int wait = static_cast<int>(std::min<std::int64_t>(left, 50));
    if (!relayOnce(wait, true) && !errOpen) ::poll(nullptr, 0, wait);
  }
  ::close(report);
  while (errOpen) relayOnce(-1, false);
  if (!ended)
    while (::waitpid(product, &status, 0) < 0 && errno == EINTR) {
    }
  ::_exit(0);
}

// Whether a start's checks pass: an executable regular file.
bool Startable(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// fork, setsid and fork again: `grandchild` runs with the program's arguments in a
// session of its own, reaped by nobody here, and the write end of a report pipe (closed
// on exec); it ends the process when it returns. Answers the pipe's read end once the
// middle process has ended, or -1 when the file is no executable or a fork failed.
using Grandchild = void (*)(char* const argv[], int reportFd);
int StartDetached(const std::string& path, const std::string& argument, Grandchild grandchild) {
  if (!Startable(path)) return -1;
  // Everything the children need is made before the fork: after it only async-signal-safe
  // calls run.
  std::string program = path, arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (child == 0) {
    ::setsid();
    const pid_t next = ::_Fork();
    if (next != 0) ::_exit(next < 0 ? 1 : 0);
    ::close(report[0]);
    grandchild(argv, report[1]);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(report[0]);
    return -1;
  }
  return report[0];
}

struct Watched {
  std::string path;
  int fd = -1;
  std::string got;
};

}  // namespace

struct PosixDesktopServices::State {
  std::mutex mutex;
  std::thread look;
  std::optional<std::vector<ProductFile>> looked;  // guarded by mutex
  std::vector<Watched> watched;
};

PosixDesktopServices::PosixDesktopServices() : state_(std::make_unique<State>()) {}

PosixDesktopServices::~PosixDesktopServices() {
  if (state_->look.joinable()) state_->look.join();
  for (const Watched& w : state_->watched) ::close(w.fd);
}

bool PosixDesktopServices::IsFolder(const std::string& path) const { return IsFolderAt(path); }

void PosixDesktopServices::StartProductLook(ProductLookRequest request) {
  if (state_->look.joinable()) state_->look.join();
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->looked.reset();
  }
  State* state = state_.get();
  state_->look = std::thread([state, request = std::move(request)] {
    std::vector<ProductFile> files = LookAtProducts(FileReader(), request);
    std::lock_guard<std::mutex> hold(state->mutex);
    state->looked = std::move(files);
  });
}

std::optional<std::vector<ProductFile>> PosixDesktopServices::TakeProductLook() {
  std::optional<std::vector<ProductFile>> out;
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    out = std::exchange(state_->looked, std::nullopt);
  }
  if (out && state_->look.joinable()) state_->look.join();
  return out;
}

bool PosixDesktopServices::StartWatchedProgram(const std::string& path, const std::string& argument) {
  const int report = StartDetached(path, argument, [](char* const argv[], int reportFd) {
    // The relay outlives this program: it keeps no descriptor of ours but the report.
    if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    ::close_range(static_cast<unsigned>(reportFd) + 1, UINT_MAX, 0);
    Relay(argv, reportFd);
  });
  if (report < 0) return false;
  // The relay answers as soon as the product's program runs, or could not.
  char first = 0;
  ssize_t n;
  do n = ::read(report, &first, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1 || first != kStarted) {
    ::close(report);
    return false;
  }
  ::fcntl(report, F_SETFL, ::fcntl(report, F_GETFL) | O_NONBLOCK);
  state_->watched.push_back({path, report, {}});
  return true;
}

std::vector<QuickEnd> PosixDesktopServices::TakeQuickEnds() {
  std::vector<QuickEnd> out;
  auto& watched = state_->watched;
  for (auto it = watched.begin(); it != watched.end();) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(it->fd, buffer, sizeof buffer)) > 0) {
      const std::size_t room = 1 + kQuickEndTextLimit - std::min(it->got.size(), 1 + kQuickEndTextLimit);
      it->got.append(buffer, std::min(static_cast<std::size_t>(n), room));
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      ++it;
      continue;
    }
    // The report is closed: the product's first seconds are over.
    if (!it->got.empty() && it->got[0] == kEndedAtOnce) out.push_back({it->path, it->got.substr(1)});
    ::close(it->fd);
    it = watched.erase(it);
  }
  return out;
}

bool PosixDesktopServices::Watching() const { return !state_->watched.empty(); }

std::vector<std::string> PosixDesktopServices::ListFiles(const std::string& folder,
                                                         const std::string& suffix) const {
  return FilesIn(folder, suffix);
}

std::optional<std::string> PosixDesktopServices::ReadHead(const std::string& path, std::size_t limit) const {
  return HeadOf(path, limit);
}

std::string PosixDesktopServices::SystemDirectory() const { return posix::OwnExecutableFolder(); }

bool PosixDesktopServices::StartProgram(const std::string& path, const std::string& argument) {
  const int report = StartDetached(path, argument, [](char* const argv[], int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv);
    const int err = errno;
    WriteOut(reportFd, reinterpret_cast<const char*>(&err), sizeof err);
  });
  if (report < 0) return false;
  // The exec closes the pipe; an error number on it means the exec failed.
  int err = 0;
  ssize_t n;
  do n = ::read(report, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(report);
  return n == 0;
}

std::optional<std::string> ProductCommandText(const std::vector<std::string>& argv) {
  for (std::size_t i = 0; i < argv.size() && i < 2; ++i) {
    if (!EndsWithIgnoringCase(NameOf(argv[i]), ".scr")) continue;
    std::string text;
    for (std::size_t k = i + 1; k < argv.size(); ++k) {
      if (k > i + 1) text += ' ';
      text += argv[k];
    }
    return text;
  }
  return std::nullopt;
}

namespace {
// The whole contents of a /proc file; empty when it cannot be read, as when its process
// ended while it was being read.
std::string ProcFile(const std::string& path) {
  return posix::PosixFiles().Read(path).value_or(std::string());
}

// A NUL-separated list.
std::vector<std::string> SplitAtNul(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nul = bytes.find('\0', start);
    if (nul == std::string::npos) nul = bytes.size();
    out.push_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  return out;
}
// The real user id of a /proc/PID/status text ("Uid:\treal\teffective..."), if any.
std::optional<uid_t> RealUserOf(const std::string& status) {
  const auto at = status.find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(status.c_str() + at + 5, &end, 10);
  if (end == status.c_str() + at + 5) return std::nullopt;
  return static_cast<uid_t>(uid);
}
}  // namespace

std::string SameDisplayKey(std::string_view display) {
  // ":0" and ":0.0" are the same display; the screen number does not matter.
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::string(display);
  const auto dot = display.find('.', colon);
  return std::string(display.substr(0, dot));
}

std::string SessionKey(const std::vector<std::string>& environment) {
  std::string wayland, runtime, display;
  for (const auto& var : environment) {
    if (var.rfind("WAYLAND_DISPLAY=", 0) == 0) wayland = var.substr(16);
    else if (var.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = var.substr(16);
    else if (var.rfind("DISPLAY=", 0) == 0) display = var.substr(8);
  }
  if (!wayland.empty()) return "wayland:" + (wayland[0] == '/' ? wayland : runtime + "/" + wayland);
  return "x11:" + SameDisplayKey(display);
}

std::vector<std::string> PosixDesktopServices::RunningProducts() const {
  std::vector<std::string> out;
  for (auto& p : RunningProductProcesses()) out.push_back(std::move(p.text));
  return out;
}

std::vector<DesktopServices::Running> PosixDesktopServices::RunningProductProcesses() const {
  std::vector<Running> out;
  std::vector<std::string> ours;
  for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DISPLAY"})
    if (const std::string value = Env(name); !value.empty()) ours.push_back(std::string(name) + "=" + value);
  const std::string ourSession = SessionKey(ours);
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  const uid_t me = ::getuid();
  const pid_t self = ::getpid();
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string folder = std::string("/proc/") + e->d_name;
    // The real user from the status file: a show keeps its memory private, and then its
    // /proc entries belong to root.
    if (RealUserOf(ProcFile(folder + "/status")) != std::optional<uid_t>(me)) continue;
    const auto argv = SplitAtNul(ProcFile(folder + "/cmdline"));
    auto text = ProductCommandText(argv);
    if (!text) continue;
    // A show of another session of the same user (another X display, another Wayland
    // compositor) is not ours. A show whose environment cannot be read counts, as its
    // instance lock holds for every session of this user anyway.
    const std::string environment = ProcFile(folder + "/environ");
    if (!environment.empty() && SessionKey(SplitAtNul(environment)) != ourSession) continue;
    std::string program;
    for (std::size_t i = 0; i < argv.size() && i < 2 && program.empty(); ++i)
      if (EndsWithIgnoringCase(NameOf(argv[i]), ".scr")) program = argv[i];
    out.push_back({static_cast<int>(pid), std::move(program), std::move(*text)});
  }
  ::closedir(proc);
  return out;
}

bool PosixDesktopServices::EndProcess(int pid) {
  struct stat st {};
  const std::string folder = "/proc/" + std::to_string(pid);
  if (pid <= 0 || ::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  return ::kill(pid, SIGTERM) == 0;
}

bool TakeWatcherLock(std::string_view display) {
  const auto folder = posix::InstanceLockFolder(Env("XDG_RUNTIME_DIR"));
  if (!folder) return true;
  // The lock's name is made safe the way the products' lock names are.
  const std::string name = posix::InstanceLockName("vantera-desktop-" + SameDisplayKey(display));
  const int fd = ::open((*folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open, and the lock held, until the process ends
}

std::string AutostartPath() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') config = Env("HOME") + "/.config";
  return config + "/autostart/vantera-desktop.desktop";
}

std::string AutostartExec(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\" --daemon";
  // The value is a string of the entry: its backslashes are escaped once more, and a
  // percent sign would be a field code.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

bool WriteAutostart(const std::string& program, std::string& error) {
  const std::string exec = AutostartExec(program);
  if (exec.empty()) {
    error = "the program's path cannot be written in a desktop entry: " + program;
    return false;
  }
  const std::string path = AutostartPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Vantera screen saver\n"
        << "Comment=Starts the chosen screen saver when the session is idle\n"
        << "Exec=" << exec << "\n"
        << "Icon=vantera\n"
        << "Terminal=false\n"
        << "NoDisplay=true\n"
        << "X-GNOME-Autostart-enabled=true\n";
  posix::PosixFiles files;
  if (!files.Replace(path, entry.str())) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool RemoveAutostart(std::string& error) {
  const std::string path = AutostartPath();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vantera::desktop
