#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <random>

namespace vantera::posix {

namespace {
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<base>.<digits>.tmp": the name Replace() gives its temporary file.
bool IsTemporaryOf(std::string_view entry, std::string_view base) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() <= base.size() + 1 + kSuffix.size() || !entry.starts_with(base) ||
      entry[base.size()] != '.' || !entry.ends_with(kSuffix))
    return false;
  const std::string_view digits =
      entry.substr(base.size() + 1, entry.size() - base.size() - 1 - kSuffix.size());
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

// A writer holds a lock on its temporary file until it has renamed it, so a temporary
// file nobody holds was left by a writer that died: ours (same owner) are removed.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseOf(path);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryOf(e->d_name, base)) continue;
    const std::string name = folder + "/" + e->d_name;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    struct stat now {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(name.c_str(), &now) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      ::unlink(name.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Opens a fresh temporary file beside `path`, locked, and names it in `temp`; -1 when
// the folder does not allow it.
int OpenTemporary(const std::string& path, mode_t mode, std::string& temp) {
  std::random_device rd;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = path + "." + std::to_string(rd()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return -1;  // a missing folder, no permission
    if (fd < 0) continue;
    // Another writer's clean-up may have taken it between the open and the lock: then
    // the name no longer leads to this file, and another name is tried.
    struct stat mine {};
    struct stat named {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 &&
        ::lstat(temp.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
        mine.st_dev == named.st_dev)
      return fd;
    ::close(fd);
  }
  return -1;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool PosixFiles::FileExists(const std::string& path) const {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::string> PosixFiles::Read(const std::string& path) const {
  if (path.empty()) return std::nullopt;
  // Non-blocking, so that a pipe of that name cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.emplace();
    out->reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.reset();
        break;
      }
      if (n == 0) break;
      out->append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

bool PosixFiles::Fail(int error) {
  replaceError_ = std::strerror(error);
  return false;
}

bool PosixFiles::Replace(const std::string& name, const std::string& bytes) {
  if (name.empty()) return Fail(ENOENT);
  // Through a symbolic link the file it names is replaced, the link stays.
  std::string path = name;
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  struct stat target {};
  const bool existed = ::stat(path.c_str(), &target) == 0;
  if (existed && !S_ISREG(target.st_mode)) return Fail(S_ISDIR(target.st_mode) ? EISDIR : EINVAL);
  // A file made read-only stays as it is, although its folder would allow the rename.
  if (existed && ::access(path.c_str(), W_OK) != 0) return Fail(errno);
  // A new file is the user's alone: it holds the password hash.
  const mode_t mode = existed ? (target.st_mode & 07777) : 0600;

  RemoveStaleTemporaries(path);
  std::string temp;
  const int fd = OpenTemporary(path, mode, temp);
  if (fd < 0) return Fail(errno);
  int error = 0;
  bool ok = WriteAll(fd, bytes);
  if (!ok) error = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  if (existed) {
    (void)::fchmod(fd, mode);
    (void)!::fchown(fd, target.st_uid, target.st_gid);  // only root can give a file away
  }
  if (ok && beforeRename) beforeRename(temp);
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(temp.c_str());
  // The lock goes with the descriptor, after the rename: the file is no temporary then.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) return Fail(error != 0 ? error : EIO);
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  replaceError_.clear();
  return true;
}

}  // namespace vantera::posix
