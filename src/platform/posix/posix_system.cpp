#include "platform/posix/posix_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace vantera::posix {

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The part of the program's base name that is safe in a file name.
std::string LockName(const std::string& exeName) {
  std::string base = exeName.substr(exeName.rfind('/') == std::string::npos ? 0 : exeName.rfind('/') + 1);
  std::string safe;
  for (unsigned char c : base)
    safe.push_back(std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(std::tolower(c)) : '_');
  if (safe.empty() || safe[0] == '.') safe.insert(0, "x");
  return "vantera-" + safe + ".lock";
}
}  // namespace

PosixSystem::PosixSystem(int argc, char** argv) : random_(std::random_device{}()) {
  exeName_ = argc > 0 && argv[0] ? argv[0] : "";
  if (!exeName_.empty() && exeName_[0] != '/' && exeName_.find('/') != std::string::npos) {
    // A relative path as invoked: make it full without following links.
    if (char* cwd = ::getcwd(nullptr, 0)) {
      exeName_ = std::string(cwd) + "/" + exeName_;
      std::free(cwd);
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandText_ += ' ';
    commandText_ += argv[i];
  }
}

PosixSystem::~PosixSystem() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string PosixSystem::WindowsDirectory() const {
  if (auto w = Env("WINDIR"); !w.empty()) return w;
  if (auto x = Env("XDG_DATA_HOME"); !x.empty()) return x;
  return Env("HOME") + "/.local/share";
}

bool PosixSystem::AnotherInstanceRuns() {
  if (answered_ >= 0) return answered_ == 1;
  std::string folder = Env("XDG_RUNTIME_DIR");
  if (folder.empty()) {
    folder = "/tmp/vantera-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
  }
  lockFd_ = ::open((folder + "/" + LockName(exeName_)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Without a lock file nothing can tell: run.
  const bool taken = lockFd_ >= 0 && ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0;
  answered_ = taken ? 1 : 0;
  return taken;
}

double PosixSystem::TimeOfDay() const {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  const time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
}

std::int64_t PosixSystem::MonotonicMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double PosixSystem::Random() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_);
}

}  // namespace vantera::posix
