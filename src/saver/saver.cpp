#include "saver/saver.h"

#include "look/layouts.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

// A black screen that ends on the first key, until the show exists.
class SaverWindow : public FormEvents {
 public:
  explicit SaverWindow(Program& program)
      : program_(program), form_(program.ui().CreateForm(layouts::Saver(), *this)) {
    form_->Maximise();
    form_->Show();
    PinOnTop(program_.ui(), *form_);
  }

  void KeyDown(int, int) override {
    ShowPointer(program_.ui());
    program_.ui().EndProgram();
  }

 private:
  Program& program_;
  std::unique_ptr<Form> form_;
};

}  // namespace

std::unique_ptr<FormEvents> OpenSaver(Program& program) {
  return std::make_unique<SaverWindow>(program);
}

}  // namespace vantera
