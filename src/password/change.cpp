#include "password/change.h"

#include "password/common.h"
#include "settings/password.h"

namespace vantera {

namespace {

// True when the user may go on to the new password.
bool CurrentPasswordConfirmed(Program& program) {
  Toolkit& ui = program.ui();
  program.inputMode = 2;
  ui.SetBusyPointer(true);
  WipeSecret(program.enteredPassword);
  program.inputCancelled = 0;
  ShowTextInput(program);
  if (program.inputCancelled == 1) return false;
  if (PasswordMatches(program.enteredPassword, program.passwordValue)) return true;
  ui.MessageBox(kWrongPasswordText, mb::kOk | mb::kIconStop, kPasswordTitle);
  return false;
}

}  // namespace

void ChangePassword(Program& program, Form& setupWindow) {
  Toolkit& ui = program.ui();
  bool askNew = program.passwordValue.empty();
  if (!askNew) {
    try {
      askNew = CurrentPasswordConfirmed(program);
    } catch (const std::exception&) {
      askNew = false;  // a failing step never lets the change through
    }
  }
  if (askNew) {
    try {
      program.inputMode = 1;
      ui.SetBusyPointer(true);
      ShowTextInput(program);
    } catch (const std::exception&) {
    }
  }
  // The finish always runs: events once, the focus back on OK, the default pointer.
  ui.Yield();
  setupWindow["cmdOK"].SetFocus();
  ui.SetBusyPointer(false);
  // The typed current password is not kept once it has been tested.
  WipeSecret(program.enteredPassword);
}

}  // namespace vantera
