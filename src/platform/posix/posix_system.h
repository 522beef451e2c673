// The program's own facts on a POSIX system.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace vantera::posix {

class PosixSystem final : public System {
 public:
  // argv[0] as invoked (a symbolic link keeps its own name); the arguments joined by
  // single blanks form the command text.
  PosixSystem(int argc, char** argv);
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  std::string CommandText() const override { return commandText_; }
  // A full path, links not followed: argv[0] when it is absolute, the working folder
  // before it when it is relative, the first $PATH entry that holds an executable of
  // that name when it has no "/"; /proc/self/exe only when none of that gives a name.
  std::string ExeName() const override { return exeName_; }
  // $WINDIR when set, else $XDG_DATA_HOME when it is an absolute path, else
  // ~/.local/share ($HOME, or the user's home folder from the password database).
  std::string WindowsDirectory() const override;
  // flock(LOCK_EX | LOCK_NB) on a per-user lock file named after the program's base name,
  // in InstanceLockFolder(). The kernel drops the lock when the process ends, however it
  // ends. Without a usable folder or lock file nothing can tell: the answer is false.
  bool AnotherInstanceRuns() override;
  double TimeOfDay() const override;
  std::int64_t MonotonicMs() const override;
  double Random() override;

 private:
  std::string commandText_;
  std::string exeName_;
  int lockFd_ = -1;
  int answered_ = -1;  // -1: not asked yet
  std::mt19937_64 random_;
};

// Keeps this process's memory out of core files and out of other processes' reach
// (ptrace, /proc/PID/mem) from now on: not dumpable, core file size 0. Processes forked
// from it inherit both. Its /proc/PID entries then belong to root, so another process of
// the same user reads its real user from /proc/PID/status, not from the entry's owner.
void KeepMemoryPrivate();

// This user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// "$HOME/.cache" (the home folder from the password database when $HOME is unset); empty
// when neither is known.
std::string CacheFolder();

// The folder of the instance locks (and of the help program's socket): runtimeDir
// ($XDG_RUNTIME_DIR) when it is an absolute path to a folder of this user's that neither
// the group nor others can write to (a shared one would let another user hold the lock
// and keep the show from starting), else "<cacheRoot>/vantera" inside this user's cache
// folder, both created with mode 0700 when missing. Nothing when the cache folder is not
// this user's or others can write to it, or when "vantera" in it is a symbolic link, is
// not a folder, is not this user's or is open to anyone else (mode other than 0700).
std::optional<std::string> InstanceLockFolder(std::string_view runtimeDir,
                                              const std::string& cacheRoot = CacheFolder());

// The lock file's name for a program path: "vantera-<base name>.lock", the base name in
// lower case with every byte other than letters, digits, ".", "-" and "_" made "_".
std::string InstanceLockName(std::string_view exeName);

// The running program's own file, links followed (/proc/self/exe), and its folder: where
// the program's companions (the help program, installed products) are looked for.
// Empty when the system does not tell.
std::string OwnExecutable();
std::string OwnExecutableFolder();

// The Windows directory every program of the package uses (PosixSystem's): $WINDIR when
// set, else $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string UsersWindowsDirectory();

}  // namespace vantera::posix
