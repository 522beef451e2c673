// The program-wide state: the platform, the texts every window shares, the results the
// dialogs hand back, and the windows that are open. One object, no statics.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vantera {

struct Program {
  explicit Program(Platform p) : platform(p) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  Platform platform;
  Toolkit& ui() { return platform.ui; }
  Files& files() { return platform.files; }
  Media& media() { return platform.media; }
  System& system() { return platform.system; }

  // Worked out by the setup dialog and the saver window when they open.
  std::string dataDir;
  std::string productCode;
  std::array<std::string, 4> aboutLines;  // deciphered

  // The stored password value (hashed, or plain from an earlier version); empty: none.
  std::string passwordValue;
  std::int16_t promptResult = 0;  // 1 accepted, 2 cancelled or timed out, 3 wrong
  // Between the password change and the text input dialog.
  std::int16_t inputMode = 0;  // 1 new password, 2 current password
  std::string enteredPassword;
  std::int16_t inputCancelled = 0;

  // The program's exit status: 1 while a write of settings the user asked for has failed
  // and no later one has succeeded, else 0.
  int exitStatus = 0;

  // The modeless window that ProgramStart opened, if any.
  std::unique_ptr<FormEvents> mainWindow;

  // Works out dataDir and productCode from the program's own path and the Windows
  // directory, as the setup dialog and the saver window do when they open.
  void LocateDataDirectory();

  std::string SettingsPath() const { return dataDir + "/settings.ini"; }
  std::string DataFile(std::string_view name) const { return dataDir + "/" + std::string(name); }
};

}  // namespace vantera
