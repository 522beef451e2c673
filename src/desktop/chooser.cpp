#include "desktop/chooser.h"

#include <string>
#include <vector>

#include "desktop/choice.h"
#include "desktop/products.h"
#include "look/layouts.h"
#include "settings/values.h"
#include "startup/steps.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

constexpr const char* kTitle = "Desktop";
constexpr const char* kHelpText =
    "Choose the screen saver in Name and how many minutes without input pass before it "
    "starts in Delay. Test shows it now, Setup... opens its own settings.\n\n"
    "The screen saver starts only while \"vantera-desktop --daemon\" runs in your session "
    "(\"vantera-desktop --autostart on\" starts it with every session). Programs that play "
    "video can hold it off.";

class DesktopWindow final : public FormEvents {
 public:
  DesktopWindow(Platform platform, DesktopServices& services)
      : platform_(platform), services_(services),
        window_(platform.ui.CreateForm(layouts::Desktop(), *this)) {
    Load();
    window_->Show();
    (*window_)["cboName"].SetFocus();
  }

  bool KeyPress(Control& focused, int charCode) override {
    if (focused.Name() != "txtDelay" && focused.Name() != "cboName") return false;
    return EnterOrEscape(charCode, [this] { Save(); }, [this] { window_->Close(); });
  }

  void Click(Control& control) override {
    const auto& name = control.Name();
    if (name == "cmdOK") Save();
    else if (name == "cmdCancel") window_->Close();
    else if (name == "cmdTest") Start("/s");
    else if (name == "cmdSetup") Start("/c");
    else if (name == "cmdHelp") platform_.ui.MessageBox(kHelpText, mb::kIconInformation, kTitle);
  }

  void Change(Control& control) override {
    if (control.Name() == "cboName") EnableProductButtons();
  }

  void CloseCommand() override { window_->Close(); }

 private:
  std::string WindowsDir() const { return platform_.system.WindowsDirectory(); }

  void Load() {
    Form& w = *window_;
    Toolkit& ui = platform_.ui;
    ui.SetBusyPointer(true);
    RunStep("placement", [&] { CenterForm(ui, w); });
    RunStep("choice", [&] { loaded_ = ReadChoice(platform_.files, WindowsDir()); });
    RunStep("products", [&] {
      products_ = FindProducts(services_, {WindowsDir(), services_.SystemDirectory()});
      // A chosen product that is not in the folders is kept in the list, so OK keeps it.
      if (!loaded_.product.empty()) {
        bool listed = false;
        for (const auto& p : products_) listed = listed || p.path == loaded_.product;
        if (!listed) {
          std::string title;
          if (auto head = services_.ReadHead(loaded_.product, kDescriptionSearchLimit))
            title = ModuleTitle(*head);
          products_.push_back({loaded_.product, title.empty() ? loaded_.product : title});
        }
      }
    });
    RunStep("list", [&] {
      Control& list = w["cboName"];
      list.ClearItems();
      list.AddItem(kNoProduct);
      int chosen = 0;
      for (std::size_t i = 0; i < products_.size(); ++i) {
        list.AddItem(products_[i].title);
        if (loaded_.active && products_[i].path == loaded_.product) chosen = static_cast<int>(i) + 1;
      }
      list.SetListIndex(chosen);
    });
    RunStep("delay", [&] { w["txtDelay"].SetText(FormatNumber(DelayMinutes(loaded_.timeOutSeconds))); });
    EnableProductButtons();
    ui.SetBusyPointer(false);
  }

  // The product chosen in the list; nullptr for "(None)".
  const ProductEntry* Chosen() {
    const int index = (*window_)["cboName"].ListIndex();
    if (index < 1 || index > static_cast<int>(products_.size())) return nullptr;
    return &products_[static_cast<std::size_t>(index - 1)];
  }

  void EnableProductButtons() {
    const bool any = Chosen() != nullptr;
    RunStep("buttons", [&] {
      (*window_)["cmdTest"].SetEnabled(any);
      (*window_)["cmdSetup"].SetEnabled(any);
    });
  }

  void Start(const char* argument) {
    const ProductEntry* product = Chosen();
    if (!product) return;
    if (!services_.StartProgram(product->path, argument))
      platform_.ui.MessageBox("Cannot start " + CutForMessage(product->path) + ".", mb::kIconStop, kTitle);
  }

  void Save() {
    Form& w = *window_;
    const std::string typed = w["txtDelay"].Text();
    const int minutes = LeadingNumber(typed);
    if (minutes < 1 || minutes > 99 || typed.find_first_not_of(" 0123456789") != std::string::npos) {
      platform_.ui.MessageBox("The delay is a whole number of minutes from 1 to 99.", mb::kIconStop, kTitle);
      w["txtDelay"].SetFocus();
      return;
    }
    ScreenSaverChoice choice = loaded_;
    // An unchanged delay keeps the seconds as stored, whatever their minute.
    if (minutes != DelayMinutes(loaded_.timeOutSeconds)) choice.timeOutSeconds = minutes * 60;
    if (const ProductEntry* product = Chosen()) {
      choice.product = product->path;
      choice.active = true;
    } else {
      choice.product.clear();
      choice.active = false;
    }
    platform_.ui.SetBusyPointer(true);
    const bool saved = WriteChoice(platform_.files, WindowsDir(), choice);
    platform_.ui.SetBusyPointer(false);
    if (!saved) {
      platform_.ui.MessageBox("The screen saver settings could not be saved in " + CutForMessage(WindowsDir()) + ".",
                              mb::kIconStop, kTitle);
      return;
    }
    w.Close();
  }

  Platform platform_;
  DesktopServices& services_;
  ScreenSaverChoice loaded_;
  std::vector<ProductEntry> products_;
  std::unique_ptr<Form> window_;
};

}  // namespace

std::unique_ptr<FormEvents> OpenDesktop(Platform platform, DesktopServices& services) {
  return std::make_unique<DesktopWindow>(platform, services);
}

}  // namespace vantera
