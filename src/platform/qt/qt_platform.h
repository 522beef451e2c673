// The real platform: Qt 6 Widgets on X11 for the windows, the POSIX layer for files and
// the program's facts, the multimedia devices for sound.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vantera::posix {
class PosixSystem;
}

namespace vantera::qt {

class QtPlatform {
 public:
  // `system` holds the program's facts (and its instance lock) and outlives the platform.
  QtPlatform(int& argc, char** argv, posix::PosixSystem& system);
  ~QtPlatform();
  QtPlatform(const QtPlatform&) = delete;
  QtPlatform& operator=(const QtPlatform&) = delete;

  Platform platform();
  Toolkit& ui();
  // The real toolkit, for what only the real program sets up (the framework's window).
  class QtToolkit& toolkit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantera::qt
