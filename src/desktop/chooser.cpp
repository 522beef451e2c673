/*
 * Runs the dialog in which the user picks a screen saver and its delay, tries it out and stores
 * the choice. Opening shows the stored choice at once and starts a look for installed products,
 * whose result a timer collects later and puts in the list. The same timer reports started
 * programs that ended early. Nothing is written until OK or its key equivalent passes the delay
 * check.
 */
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
    // The form is filled before it is shown, so the stored choice is already in place when it
    // appears.
    Load();
    window_->Show();
    (*window_)["cboName"].SetFocus();
  }

  bool KeyPress(Control& focused, int charCode) override {
    // Keys in other controls are reported as not handled here.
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
    RunStep("placement", [&] { CenterForm(ui, w); });
    RunStep("choice", [&] { loaded_ = ReadChoice(platform_.files, WindowsDir()); });
    // Until the look at the products has ended, the list holds the choice as stored.
    if (!loaded_.product.empty()) products_ = {{loaded_.product, ProductStem(loaded_.product)}};
    // A stored product that is switched off is still listed, but "(None)" is selected.
    FillList(loaded_.active ? loaded_.product : std::string());
    RunStep("delay", [&] { w["txtDelay"].SetText(FormatNumber(DelayMinutes(loaded_.timeOutSeconds))); });
    EnableProductButtons();
    // The flag is set after the call, so an exception from starting the look leaves it false and
    // the timer does not wait for a result.
    RunStep("products", [&] {
      services_.StartProductLook(ProductLook({WindowsDir(), services_.SystemDirectory()}, loaded_.product, WindowsDir()));
      looking_ = true;
    });
    Watch();
  }

  // "(None)" and the products, with `selected` chosen ("(None)" when it is not listed).
  void FillList(const std::string& selected) {
    RunStep("list", [&] {
      Control& list = (*window_)["cboName"];
      list.ClearItems();
      list.AddItem(kNoProduct);
      int chosen = 0;
      for (std::size_t i = 0; i < products_.size(); ++i) {
        list.AddItem(products_[i].title);
        // Row 0 is "(None)", so the product at index i sits in row i + 1: products_[2] is row 3.
        if (!selected.empty() && products_[i].path == selected) chosen = static_cast<int>(i) + 1;
      }
      list.SetListIndex(chosen);
    });
  }

  // The timer runs while a look or a watched start has something to tell.
  void Watch() {
    // Called again after loading, after each tick and after each start, since any of these can
    // change whether there is something to wait for.
    RunStep("watch", [&] { (*window_)["Timer1"].SetEnabled(looking_ || services_.Watching()); });
  }

  void Timer(Control& control) override {
    if (control.Name() != "Timer1") return;
    if (looking_) {
      // An empty result means the look is still going on, and the next tick asks again.
      if (auto files = services_.TakeProductLook()) {
        looking_ = false;
        // What the user has chosen meanwhile stays chosen.
        const ProductEntry* before = Chosen();
        // The path is copied because `before` points into products_, which the next statement
        // replaces.
        const std::string selected = before ? before->path : std::string();
        products_ = ListProducts(*files, loaded_.product);
        FillList(selected);
        EnableProductButtons();
      }
    }
    for (const QuickEnd& end : services_.TakeQuickEnds()) {
      // A product that ended at once with a reason says it in a box, not only on a
      // terminal nobody sees.
      std::string text = end.stderrText;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
      // Text that is empty once trailing blanks and line ends are cut brings up no box.
      if (!text.empty()) platform_.ui.MessageBox(text, mb::kIconStop, kTitle);
    }
    Watch();
  }

  // The product chosen in the list; nullptr for "(None)".
  const ProductEntry* Chosen() {
    const int index = (*window_)["cboName"].ListIndex();
    // Reverses the row offset of FillList: row 3 gives products_[2]. Row 0 and a negative index
    // for no selection both count as no product.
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
    // A failed start is told at once; a program that starts and then ends early is reported by the
    // timer.
    if (!services_.StartWatchedProgram(product->path, argument))
      platform_.ui.MessageBox("Cannot start " + CutForMessage(product->path) + ".", mb::kIconStop, kTitle);
    Watch();
  }

  void Save() {
    Form& w = *window_;
    const std::string typed = w["txtDelay"].Text();
    const int minutes = LeadingNumber(typed);
    // The character test refuses text such as "5x" or "2.5", whatever number it begins with.
    if (minutes < 1 || minutes > 99 || typed.find_first_not_of(" 0123456789") != std::string::npos) {
      platform_.ui.MessageBox("The delay is a whole number of minutes from 1 to 99.", mb::kIconStop, kTitle);
      w["txtDelay"].SetFocus();
      return;
    }
    // Starts from the stored choice so an untouched time-out survives. A stored 90 seconds shows
    // as 2 minutes: leaving 2 keeps 90, while typing 3 stores 180.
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
      // The window stays open after a failed write, so the user can try again or cancel.
      return;
    }
    w.Close();
  }

  Platform platform_;
  DesktopServices& services_;
  // The choice as read on opening. It is not updated afterwards, and Save compares the delay with
  // it.
  ScreenSaverChoice loaded_;
  // Kept in the order of the list rows, because Chosen finds a product by its row; refill the list
  // whenever this changes.
  std::vector<ProductEntry> products_;
  bool looking_ = false;
  // Declared last, so the other fields are initialised before CreateForm receives *this, and the
  // form is destroyed before them.
  std::unique_ptr<Form> window_;
};

}  // namespace

// The window keeps a reference to `services`, which must outlive the returned object.
std::unique_ptr<FormEvents> OpenDesktop(Platform platform, DesktopServices& services) {
  return std::make_unique<DesktopWindow>(platform, services);
}

}  // namespace vantera
