// The program's own facts on a POSIX system.
#pragma once

#include <random>
#include <string>

#include "platform/system.h"

namespace vantera::posix {

class PosixSystem final : public System {
 public:
  // argv[0] as invoked (a symbolic link keeps its own name); the arguments joined by
  // single blanks form the command text.
  PosixSystem(int argc, char** argv);
  ~PosixSystem() override;

  std::string CommandText() const override { return commandText_; }
  std::string ExeName() const override { return exeName_; }
  // $WINDIR when set, else $XDG_DATA_HOME, else ~/.local/share.
  std::string WindowsDirectory() const override;
  // flock(LOCK_EX | LOCK_NB) on a per-user lock file named after the program's base name,
  // in $XDG_RUNTIME_DIR (else a per-user folder under /tmp). The kernel drops the lock
  // when the process ends, however it ends.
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

}  // namespace vantera::posix
