/*
 * Runs the modal question dialog that ChangePassword uses for both the current and the new
 * password. The constructor adapts the shared Form11 design to program.inputMode, and keys, clicks
 * and the close command all end in Accept or Cancel. Both report through fields of Program and
 * then close the window, which lets Run return.
 */
#include "password/common.h"

#include "look/layouts.h"
#include "look/outlines.h"
#include "settings/password.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

class TextInputDialog final : public FormEvents {
 public:
  explicit TextInputDialog(Program& program)
      : program_(program), window_(program.ui().CreateForm(layouts::Form11(), *this)) {
    Toolkit& ui = program_.ui();
    ui.SetBusyPointer(true);
    ui.SetHelpFile(program_.DataFile("sshelp.hlp"));
    CenterForm(ui, *window_);
    // Label2 needs its question before the accessible name of Text1 is copied from it below.
    if (program_.inputMode == 1) (*window_)["Label2"].SetText(kNewPasswordQuestion);
    if (program_.inputMode == 2) {
      (*window_)["Text1"].SetPasswordChar(kPasswordMask);
      (*window_)["Label2"].SetText(kCurrentPasswordQuestion);
    }
    (*window_)["Text1"].SetAccessibleName((*window_)["Label2"].Text());  // told by its question
    ui.Yield();
    ui.SetBusyPointer(false);
  }

  void Run() { window_->ShowModal(); }

  bool KeyPress(Control&, int charCode) override {
    // Enter and Escape are handled here only while the text box has the focus; returning true
    // marks the key as dealt with.
    if (!(*window_)["Text1"].HasFocus()) return false;
    if (charCode == 13) {
      Accept();
      return true;
    }
    if (charCode == 27) {
      Cancel();
      return true;
    }
    return false;
  }

  void Click(Control& control) override {
    if (control.Name() == "cmdOK") Accept();
    else if (control.Name() == "cmdCancel") Cancel();
  }

  // The dialog has no window menu; a close from the window manager counts as Cancel.
  void CloseCommand() override { Cancel(); }

  void Unload() override { program_.ui().SetHelpFile(""); }

  void Paint() override {
    Form& w = *window_;
    DrawOutline(w, w["Text1"], OutlineKind::Sunken);
    DrawEtchedSeparator(w, w["Image1"], w["cmdOK"]);
  }

 private:
  void Accept() {
    // The wiper is declared after the string, so it is destroyed first, while the string still
    // exists, even when a later step throws.
    std::string text = (*window_)["Text1"].Text();
    const WipeOnExit wipe{text};
    (*window_)["Text1"].SetText("");  // the box's own copy goes at once
    if (program_.inputMode == 1) program_.passwordValue = MakePasswordValue(text);
    else if (program_.inputMode == 2) program_.enteredPassword = text;
    program_.ui().SetBusyPointer(true);
    window_->Close();
  }

  void Cancel() {
    program_.ui().SetBusyPointer(true);
    program_.inputCancelled = 1;
    window_->Close();
  }

  // Declared before window_, so it is already bound should the form call back into this object
  // while being created.
  Program& program_;
  std::unique_ptr<Form> window_;
};

}  // namespace

void ShowTextInput(Program& program) {
  TextInputDialog dialog(program);
  dialog.Run();
}

}  // namespace vantera
