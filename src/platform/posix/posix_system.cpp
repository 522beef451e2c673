/*
 * Supplies the program's path, command text, folders, clocks and random numbers, and tells whether
 * another instance runs. The constructor settles the path and the command text once.
 * AnotherInstanceRuns() later makes a lock file's name from that path and puts the file in a
 * folder that only this user can write to. The descriptor stays in lockFd_ until the destructor,
 * because the lock lasts no longer than it does.
 */
#include "platform/posix/posix_system.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace vantera::posix {

namespace {
// An unset variable and an empty one both give "", so callers test for empty alone.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string WorkingFolder() {
  std::string cwd;
  // With a null buffer getcwd allocates one of the right size, which must be freed here.
  if (char* p = ::getcwd(nullptr, 0)) {
    cwd = p;
    std::free(p);
  }
  return cwd;
}

// How a shell found a bare program name: the first $PATH entry with an executable file
// of that name (an empty entry is the working folder).
std::string FoundOnPath(const std::string& name) {
  const std::string path = Env("PATH");
  std::size_t start = 0;
  // The test is <= so that an empty last entry is seen too: "/bin:" has size 5, and the second
  // round starts at 5 and yields the working folder.
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string folder = path.substr(start, colon - start);
    if (folder.empty()) folder = WorkingFolder();
    if (!folder.empty() && folder[0] != '/') folder = WorkingFolder() + "/" + folder;
    const std::string candidate = folder + "/" + name;
    struct stat st {};
    // Folders usually carry execute permission as well, so access() alone would accept a folder of
    // that name.
    if (!folder.empty() && ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return {};
}


std::string HomeFolder() {
  if (auto home = Env("HOME"); !home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}
}  // namespace

std::string InstanceLockName(std::string_view exeName) {
  const auto slash = exeName.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? exeName : exeName.substr(slash + 1);
  std::string safe;
  safe.reserve(base.size());
  // The character is unsigned because std::isalnum and std::tolower are undefined for negative
  // values. "/opt/My Show" gives "vantera-my_show.lock".
  for (unsigned char c : base)
    safe.push_back(std::isalnum(c) || c == '.' || c == '-' || c == '_'
                       ? static_cast<char>(std::tolower(c))
                       : '_');
  return "vantera-" + safe + ".lock";
}

namespace {
// A folder of this user's own that nobody else can write to: no link, no folder put
// there by someone else.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  // lstat does not follow a link, so a link fails the S_ISDIR test. The mask 022 covers the write
  // bits of the group and of others.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 022) == 0;
}
}  // namespace

void KeepMemoryPrivate() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Soft and hard limit are both 0, so a process without privileges cannot raise the limit again.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

std::string CacheFolder() {
  if (auto cache = Env("XDG_CACHE_HOME"); !cache.empty() && cache[0] == '/') return cache;
  const std::string home = HomeFolder();
  return home.empty() || home[0] != '/' ? std::string() : home + "/.cache";
}

std::optional<std::string> InstanceLockFolder(std::string_view runtimeDir, const std::string& cacheRoot) {
  if (!runtimeDir.empty() && runtimeDir.front() == '/' && IsPrivateFolder(std::string(runtimeDir)))
    return std::string(runtimeDir);
  // The fallback lies in this user's own cache: nobody else can make it first, as anyone
  // could make a fixed name in a shared folder such as /tmp.
  if (cacheRoot.empty() || cacheRoot[0] != '/') return std::nullopt;
  ::mkdir(cacheRoot.c_str(), 0700);  // the cache itself may be a link, and may be missing
  // stat follows a link here, unlike the lstat below. The result of mkdir is not needed, since
  // these checks decide.
  struct stat root {};
  if (::stat(cacheRoot.c_str(), &root) != 0 || !S_ISDIR(root.st_mode) || root.st_uid != ::getuid() ||
      (root.st_mode & 022) != 0)
    return std::nullopt;
  const std::string folder = cacheRoot + "/vantera";
  ::mkdir(folder.c_str(), 0700);
  // mkdir leaves an existing folder's mode alone, so it is tested: 0755 & 077 is 055 and the
  // folder is refused.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return std::nullopt;
  return folder;
}

PosixSystem::PosixSystem(int argc, char** argv) : random_(std::random_device{}()) {
  const std::string invoked = argc > 0 && argv && argv[0] ? argv[0] : "";
  if (invoked.empty()) {
    exeName_ = OwnExecutable();
  } else if (invoked[0] == '/') {
    exeName_ = invoked;
  } else if (invoked.find('/') != std::string::npos) {
    // A relative path as invoked: made full without following links.
    const std::string cwd = WorkingFolder();
    exeName_ = cwd.empty() ? invoked : cwd + "/" + invoked;
  } else {
    exeName_ = FoundOnPath(invoked);
    if (exeName_.empty()) exeName_ = OwnExecutable();
  }
  for (int i = 1; i < argc; ++i) {
    // The blank goes before each argument but the first, so the text never starts with one.
    if (i > 1) commandText_ += ' ';
    if (argv[i]) commandText_ += argv[i];
  }
}

PosixSystem::~PosixSystem() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string PosixSystem::WindowsDirectory() const { return UsersWindowsDirectory(); }

std::string UsersWindowsDirectory() {
  if (auto w = Env("WINDIR"); !w.empty()) return w;
  if (auto x = Env("XDG_DATA_HOME"); !x.empty() && x[0] == '/') return x;
  return HomeFolder() + "/.local/share";
}

bool PosixSystem::AnotherInstanceRuns() {
  // The first answer is kept. flock locks belong to the open file, so opening it a second time
  // would collide with this process's own lock.
  if (answered_ >= 0) return answered_ == 1;
  answered_ = 0;
  const auto folder = InstanceLockFolder(Env("XDG_RUNTIME_DIR"));
  if (!folder) return false;
  lockFd_ = ::open((*folder + "/" + InstanceLockName(exeName_)).c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return false;
  int r;
  // A signal can interrupt the call; that says nothing about the lock, so it is tried again.
  do r = ::flock(lockFd_, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0 && errno == EWOULDBLOCK) answered_ = 1;
  return answered_ == 1;
}

// Seconds since local midnight with their fraction: 01:02:03.5 gives 3723.5.
double PosixSystem::TimeOfDay() const {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  const time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
}

// Setting the system's date does not move this clock; only differences between two readings have a
// meaning.
std::int64_t PosixSystem::MonotonicMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double PosixSystem::Random() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_);
}

std::string OwnExecutable() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string OwnExecutableFolder() {
  const std::string exe = OwnExecutable();
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace vantera::posix
