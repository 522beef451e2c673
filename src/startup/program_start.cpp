/*
 * Chooses between the setup dialog and the saver from the command text and opens the chosen
 * window. The window is handed to program.mainWindow, which owns it and keeps it alive after these
 * functions return. Both ways into the saver hide the pointer before opening it.
 */
#include "startup/program_start.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "saver/saver.h"
#include "setup/setup.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  // tolower is undefined for negative values other than EOF, so characters pass through unsigned
  // char.
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != text.end();
}
}  // namespace

Mode ModeFor(std::string_view commandText) {
  if (commandText.empty()) commandText = "/c";
  // Setup is tested first, so a text holding both switches, such as "/s /c", opens setup.
  if (ContainsIgnoringCase(commandText, "/c")) return Mode::Setup;
  if (ContainsIgnoringCase(commandText, "/s")) return Mode::Saver;
  return Mode::None;
}

void ProgramStart(Program& program) {
  if (program.system().AnotherInstanceRuns()) return;
  switch (ModeFor(program.system().CommandText())) {
    case Mode::Setup:
      program.mainWindow = OpenSetup(program);
      break;
    case Mode::Saver:
      HidePointer(program.ui());
      program.mainWindow = OpenSaver(program);
      break;
    case Mode::None:
      break;
  }
}

void StartShowInFramework(Program& program) {
  // The framework owns the instances (one per screen, a preview beside a full-screen
  // run): the one-instance rule is not asked.
  HidePointer(program.ui());
  program.mainWindow = OpenSaver(program);
}

}  // namespace vantera
