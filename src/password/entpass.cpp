#include "password/entpass.h"

#include <memory>
#include <string>

#include "look/layouts.h"
#include "look/outlines.h"
#include "settings/password.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

constexpr int kEnter = 13;
constexpr int kEscape = 27;
// Typing buys more time than the first look at the prompt.
constexpr int kTypingTimeoutMs = 30000;

// frmEnterPass: one attempt per showing. The outcome goes to program.promptResult:
// 1 accepted, 2 cancelled or timed out, 3 wrong. The typed text stays in the text box;
// it is read once, for the test, and that copy is wiped at once.
class EnterPass final : public FormEvents {
 public:
  explicit EnterPass(Program& program)
      : program_(program), form_(program.ui().CreateForm(layouts::EnterPass(), *this)) {
    firstActivation_ = true;
    Ctl("txtPassword").SetAccessibleName(Ctl("Label3").Text());  // the box is told by its question
    CenterForm(program_.ui(), *form_);
    // Every way out other than a completed check reports a cancellation.
    program_.promptResult = 2;
    // Still the designed 15000 ms: an untouched prompt closes 15 seconds after it shows.
    Ctl("Timer1").SetEnabled(true);
    PinOnTop(program_.ui(), *form_);
  }

  void Run() { form_->ShowModal(); }

  void Activate() override {
    if (!firstActivation_) return;
    firstActivation_ = false;
    Ctl("txtPassword").SetFocus();
  }

  bool KeyPress(Control& focused, int charCode) override {
    if (focused.Name() != "txtPassword") return false;
    if (charCode == kEnter) {
      Accept();
      return true;
    }
    if (charCode == kEscape) {
      Cancel();
      return true;
    }
    // Any other character key, Backspace included, restarts the time-out at 30 s.
    Control& timer = Ctl("Timer1");
    timer.SetEnabled(false);
    timer.SetInterval(kTypingTimeoutMs);
    timer.SetEnabled(true);
    return false;
  }

  void Click(Control& control) override {
    if (control.Name() == "cmdOK") Accept();
    else if (control.Name() == "cmdCancel") Cancel();
  }

  void Timer(Control& timer) override {
    if (timer.Name() == "Timer1") form_->Close();
  }

  void Unload() override {
    Ctl("Timer1").SetEnabled(false);
    if (program_.promptResult == 0) program_.promptResult = 2;
  }

  void Paint() override {
    Form& f = *form_;
    try {
      DrawOutline(f, f["txtPassword"], OutlineKind::Sunken);
    } catch (const std::exception&) {
      // A failing outline is skipped; the separator is still drawn.
    }
    DrawEtchedSeparator(f, f["Image1"], f["cmdOK"]);
  }

 private:
  Control& Ctl(std::string_view name) { return (*form_)[name]; }

  void Accept() {
    bool matches = false;
    {
      std::string typed = Ctl("txtPassword").Text();
      const WipeOnExit wipe{typed};
      try {
        matches = PasswordMatches(typed, program_.passwordValue);
      } catch (const std::exception&) {
        matches = false;  // a test that cannot run never lets anyone in
      }
    }
    // The box's own copy goes at once, not only when the window is destroyed.
    Ctl("txtPassword").SetText("");
    program_.promptResult = matches ? 1 : 3;
    form_->Close();
  }

  void Cancel() {
    program_.promptResult = 2;
    form_->Close();
  }

  Program& program_;
  std::unique_ptr<Form> form_;
  bool firstActivation_ = false;
};

}  // namespace

void ShowPasswordPrompt(Program& program) {
  EnterPass prompt(program);
  prompt.Run();
}

}  // namespace vantera
