#include "platform/desktop/posix_desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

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

}  // namespace

std::vector<std::string> PosixDesktopServices::ListFiles(const std::string& folder,
                                                         const std::string& suffix) const {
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

std::optional<std::string> PosixDesktopServices::ReadHead(const std::string& path, std::size_t limit) const {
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

std::string PosixDesktopServices::SystemDirectory() const { return posix::OwnExecutableFolder(); }

bool PosixDesktopServices::StartProgram(const std::string& path, const std::string& argument) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(path.c_str(), X_OK) != 0)
    return false;
  // Everything the child needs is made before the fork: after it only async-signal-safe
  // calls run.
  std::string program = path, arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv);
    const int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The exec closes the pipe; an error number on it means the exec failed.
  int err = 0;
  ssize_t n;
  do n = ::read(report[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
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
// The whole contents of a /proc file.
std::string ProcFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
