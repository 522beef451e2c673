#include "password/error.h"

#include <exception>
#include <memory>

#include "look/layouts.h"
#include "look/outlines.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

// A start-up step that fails is skipped and the next one runs.
template <typename Step>
void Attempt(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// frmError: "Incorrect Password." It closes on OK, on the close command or by itself
// 15 seconds after it shows; input never extends that.
class ErrorNotice final : public FormEvents {
 public:
  explicit ErrorNotice(Program& program)
      : program_(program), form_(program.ui().CreateForm(layouts::Error(), *this)) {
    Attempt([&] { Ctl("Timer1").SetEnabled(true); });
    Attempt([&] { CenterForm(program_.ui(), *form_); });
    Attempt([&] { PinOnTop(program_.ui(), *form_); });
  }

  void Run() { form_->ShowModal(); }

  void Timer(Control& timer) override {
    if (timer.Name() == "Timer2") {
      // Once per showing, a moment after the notice appears.
      Ctl("cmdOK").SetFocus();
      timer.SetEnabled(false);
    } else if (timer.Name() == "Timer1") {
      form_->Close();
    }
  }

  void Click(Control& control) override {
    if (control.Name() == "cmdOK") form_->Close();
  }

  void CloseCommand() override { form_->Close(); }

  void Unload() override { Ctl("Timer1").SetEnabled(false); }

  void Paint() override {
    Form& f = *form_;
    DrawEtchedSeparator(f, f["Image2"], f["cmdOK"]);
  }

 private:
  Control& Ctl(std::string_view name) { return (*form_)[name]; }

  Program& program_;
  std::unique_ptr<Form> form_;
};

}  // namespace

void ShowWrongPasswordNotice(Program& program) {
  ErrorNotice notice(program);
  notice.Run();
}

}  // namespace vantera
