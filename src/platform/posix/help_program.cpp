/*
 * Launches the help viewer as a detached, resource-limited process, reads its files under a size
 * cap, and settles which process owns the window for a file. Both readers open a descriptor by
 * their own rules and hand it to ReadOpened, which checks the open file itself, so a path swapped
 * in between changes nothing. The claim combines a lock, which decides the owner, with a socket,
 * over which later processes reach that owner. Both names come from HelpClaimName, so every
 * process must compute it identically.
 */
#include "platform/posix/help_program.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix/posix_system.h"

namespace vantera::posix {

namespace {

// Reads an open file that must be regular and at most `maxBytes`; closes it.
FileRead ReadOpened(int fd, std::size_t maxBytes) {
  FileRead out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    out.status = FileRead::Status::Unreadable;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.status = FileRead::Status::NotAFile;
    return out;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    out.status = FileRead::Status::TooLarge;
    return out;
  }
  out.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // One byte more than allowed tells a file that grew since fstat.
  char extra;
  // Reads until end of file, since one read may return less than asked. With a size of 10, the
  // tenth byte leaves want at 0 and the next read goes to extra: 0 bytes means Ok, 1 byte means
  // TooLarge. A file that shrank ends early and is cut to what was got.
  while (true) {
    const std::size_t want = out.bytes.size() - got;
    const ssize_t n = want > 0 ? ::read(fd, out.bytes.data() + got, want) : ::read(fd, &extra, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {FileRead::Status::Unreadable, {}};
    }
    if (n == 0) break;
    if (want == 0) {
      ::close(fd);
      return {FileRead::Status::TooLarge, {}};
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.bytes.resize(got);
  out.status = FileRead::Status::Ok;
  return out;
}

FileRead::Status StatusOfOpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FileRead::Status::Missing;
    // With O_NOFOLLOW, opening a final part that is a symbolic link fails with ELOOP, so a link is
    // told apart from a missing file.
    case ELOOP: return FileRead::Status::Refused;
    default: return FileRead::Status::Unreadable;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SocketAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too, so a path exactly as long as sun_path is turned down rather
  // than cut to another name.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Connects to the window that shows the file and asks it to come up.
bool AskToRaise(const std::string& socketPath) {
  sockaddr_un addr{};
  if (!SocketAddress(socketPath, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    const char request[] = "raise\n";
    // The connection alone counts as the request, because TakeRequests closes it unread; the
    // result of send therefore doesn't matter. MSG_NOSIGNAL keeps an already closed peer from
    // killing this process with SIGPIPE.
    [[maybe_unused]] const ssize_t n = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::string HelpProgramPath() {
  const std::string folder = OwnExecutableFolder();
  if (folder.empty()) return {};
  const std::string path = folder + "/vantera-help";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return {};
  return path;
}

bool StartHelpProgram(std::string_view helpFile) {
  if (helpFile.empty()) return false;
  std::string exe = HelpProgramPath();
  if (exe.empty()) return false;
  std::string file(helpFile);
  // An absolute path always begins with a slash, so a file named like an option can't be taken for
  // one.
  if (file[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    file = std::string(cwd) + "/" + file;
  }
  // Everything the child needs is made before the fork: after it, only system calls.
  std::string name = "vantera-help", report = kReportInWindow;
  char* argv[] = {name.data(), report.data(), file.data(), nullptr};
  const rlimit space{kHelpAddressSpace, kHelpAddressSpace};
  // Passing the soft limit raises SIGXCPU; the hard limit 5 seconds later kills the process even
  // if it ignores that signal.
  const rlimit cpu{kHelpCpuSeconds, kHelpCpuSeconds + 5};
  const rlimit noCore{0, 0};  // a help program stopped by its limits leaves no core file
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  // Bounds the closing loop used when close_range fails, as the limit may be unknown or huge.
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The child only starts the grandchild and ends, so that nobody waits for the help.
    const pid_t grandchild = ::fork();
    // _exit skips exit handlers and stdio buffers copied from the caller, which would otherwise
    // run or be flushed twice. The status carries a failed second fork back to the waiting caller.
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
#if !defined(__SANITIZE_ADDRESS__)
    // (AddressSanitizer's shadow memory needs terabytes of address space: a build with
    // it, for the tests only, leaves the address space open.)
    ::setrlimit(RLIMIT_AS, &space);
#else
    (void)space;
#endif
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < maxFd; ++fd) ::close(fd);
    ::execv(exe.c_str(), argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FileRead ReadHelpFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps the open of a pipe without a writer from hanging; ReadOpened then turns the
  // pipe down by its type.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {errno == ENOENT || errno == ENOTDIR ? FileRead::Status::Missing : FileRead::Status::Unreadable, {}};
  return ReadOpened(fd, maxBytes);
}

FileRead ReadFileInside(const std::string& folder, std::string_view relative, std::size_t maxBytes) {
  // The name as a page writes it: %XX decoded, "\" read as "/".
  std::string name;
  for (std::size_t i = 0; i < relative.size(); ++i) {
    char c = relative[i];
    // Decoding comes before the separator and character checks, so escapes can't slip past them:
    // "img%5Clogo.png" gives 5 * 16 + 12 = 92, a backslash, and becomes "img/logo.png". Each
    // escape is decoded once, and an incomplete one such as "a%4" keeps its percent sign.
    if (c == '%' && i + 2 < relative.size() && HexDigit(relative[i + 1]) >= 0 && HexDigit(relative[i + 2]) >= 0) {
      c = static_cast<char>(HexDigit(relative[i + 1]) * 16 + HexDigit(relative[i + 2]));
      i += 2;
    }
    if (c == '\\') c = '/';
    if (c == '\0' || c == ':' || c == '?' || c == '#') return {FileRead::Status::Refused, {}};
    name.push_back(c);
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes name.size(), so an empty name or a trailing slash yields an empty part and
  // is refused, as is a leading slash.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return {FileRead::Status::Refused, {}};
    parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty() || parts.size() > 16) return {FileRead::Status::Refused, {}};

  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {FileRead::Status::Missing, {}};
  // Walks down one folder at a time because O_NOFOLLOW guards only the last part of a path;
  // opening the joined path at once would follow a link in the middle.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(dir);
    if (next < 0) return {StatusOfOpenError(error), {}};
    dir = next;
  }
  const int fd = ::openat(dir, parts.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  const int error = errno;
  ::close(dir);
  if (fd < 0) return {StatusOfOpenError(error), {}};
  return ReadOpened(fd, maxBytes);
}

std::string HelpClaimName(const std::string& helpFile) {
  char resolved[PATH_MAX];
  // Different links to one file resolve to one path and so share a claim. If resolving fails, the
  // name is hashed as given.
  const std::string path = ::realpath(helpFile.c_str(), resolved) ? std::string(resolved) : helpFile;
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("vantera-help-") + hex;
}

HelpWindowClaim::HelpWindowClaim(const std::string& folder, const std::string& helpFile) {
  const std::string name = HelpClaimName(helpFile);
  socketPath_ = folder + "/" + name + ".sock";
  sockaddr_un addr{};
  if (!SocketAddress(socketPath_, addr)) return;  // the window stands alone
  lock_ = ::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) return;
  // The holder may be starting and not listen yet: ask again for a while.
  for (int attempt = 0; attempt < 30; ++attempt) {
    // Asking comes before locking, so a listening owner is found at once. The loop ends as a
    // follower, as the lock holder, or after 30 tries about 100 ms apart, roughly 3 seconds, with
    // neither role and no socket.
    if (AskToRaise(socketPath_)) {
      another_ = true;
      return;
    }
    // Only the lock holder may remove the socket file; without the lock, a live owner's socket
    // could be deleted. The lock stays held even if bind or listen fails.
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(socketPath_.c_str());  // left by a holder that ended
      listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (listen_ >= 0 && (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                           ::listen(listen_, 8) != 0)) {
        ::close(listen_);
        listen_ = -1;
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

HelpWindowClaim::~HelpWindowClaim() {
  // The socket file goes before the lock is released; in the reverse order, a new owner could bind
  // its socket and have it deleted here.
  if (listen_ >= 0) {
    ::unlink(socketPath_.c_str());
    ::close(listen_);
  }
  if (lock_ >= 0) ::close(lock_);
}

bool HelpWindowClaim::TakeRequests() {
  bool any = false;
  // The listening socket doesn't block, so the loop ends once no connection is waiting, and
  // several requests merge into one true.
  while (listen_ >= 0) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any caller on this user's private socket asks for the same: the window, raised.
    ::close(fd);
    any = true;
  }
  return any;
}

}  // namespace vantera::posix
