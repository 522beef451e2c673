#include "setup/setup.h"

#include "look/layouts.h"

namespace vantera {

namespace {

// The dialog's window without its behaviour, until the dialog exists.
class SetupDialog : public FormEvents {
 public:
  explicit SetupDialog(Program& program) : form_(program.ui().CreateForm(layouts::Setup(), *this)) {
    form_->Show();
  }

 private:
  std::unique_ptr<Form> form_;
};

}  // namespace

std::unique_ptr<FormEvents> OpenSetup(Program& program) {
  return std::make_unique<SetupDialog>(program);
}

}  // namespace vantera
