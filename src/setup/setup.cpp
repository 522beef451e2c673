#include "setup/setup.h"

#include <string>
#include <vector>

#include "look/layouts.h"
#include "password/change.h"
#include "settings/password.h"
#include "settings/store.h"
#include "settings/values.h"
#include "setup/about.h"
#include "setup/slider_levels.h"
#include "startup/steps.h"
#include "startup/colour_chooser.h"
#include "startup/muscle.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

// The dialog stands this far right of the centred place.
constexpr int kRightOfCentreTwips = 1000;

class SetupDialog final : public FormEvents {
 public:
  explicit SetupDialog(Program& program)
      : program_(program), window_(program.ui().CreateForm(layouts::Setup(), *this)) {
    sliders_ = std::make_unique<SliderLevels>(*window_);
    Load();
    window_->Show();
  }

  // Enter and Escape in the three check boxes. The focus is asked of the boxes
  // themselves, so a box inside a panel counts however the key reached the window.
  bool KeyPress(Control&, int charCode) override {
    Form& w = *window_;
    if (!w["chkMMove"].HasFocus() && !w["SSCheck1"].HasFocus() && !w["SSCheck2"].HasFocus())
      return false;
    return EnterOrEscape(charCode, [this] { Save(); }, [this] { window_->Close(); });
  }

  void Click(Control& control) override {
    const auto& name = control.Name();
    if (name == "cmdOK") Save();
    else if (name == "cmdCancel") window_->Close();
    else if (name == "vaBtn1") ChooseBackground();
    else if (name == "cmdPassword") ChangePassword(program_, *window_);
    else if (name == "cmdAbout") {
      ShowAbout(program_);
      (*window_)["cmdOK"].SetFocus();
    } else if (name == "vaBtn2") ShowHelp(program_, *window_);
    else if (name == "Image1" && MhShiftIsPressed(program_.ui()) == -1)
      (*window_)["SSCheck1"].SetEnabled(true);
  }

  void DblClick(Control& control) override {
    if (control.Name() == "SSPanel6") ChooseBackground();
  }

  void Change(Control& control) override {
    if (sliders_) sliders_->Change(control);
  }
  void Scroll(Control& control) override {
    if (sliders_) sliders_->Scroll(control);
  }

  // The window menu's close command: nothing is written.
  void CloseCommand() override { window_->Close(); }

 private:
  SettingsStore Store() const { return SettingsStore(program_.files(), program_.SettingsPath()); }

  void Load() {
    Toolkit& ui = program_.ui();
    Form& w = *window_;
    ui.SetBusyPointer(true);
    RunStep("data directory", [&] { program_.LocateDataDirectory(); });
    const SettingsStore store = Store();
    RunStep("about lines", [&] { LoadAboutLines(program_, store); });
    RunStep("placement", [&] { CenterForm(ui, w, kRightOfCentreTwips); });
    RunStep("mousemove", [&] {
      if (store.ReadText("mousemove", "0") == "1") w["chkMMove"].SetChecked(true);
    });
    RunStep("floatspeed", [&] { sliders_->Load("hsbSpeed", LeadingNumber(store.ReadText("floatspeed", "0"))); });
    RunStep("playspeed", [&] { sliders_->Load("VSlider1", LeadingNumber(store.ReadText("playspeed", "10"))); });
    RunStep("playsize", [&] { sliders_->Load("VSlider2", LeadingNumber(store.ReadText("playsize", "10"))); });
    RunStep("mute", [&] {
      if (store.ReadText("mute", "no") == "yes") w["SSCheck2"].SetChecked(true);
    });
    RunStep("password", [&] { program_.passwordValue = store.ReadText("password", ""); });
    RunStep("cdaudio", [&] {
      if (store.ReadText("cdaudio", "no") == "yes") w["SSCheck1"].SetChecked(true);
    });
    RunStep("help file", [&] { ui.SetHelpFile(program_.DataFile(kHelpFileName)); });
    // The swatch shows no text: assistive technology tells it by its button's caption.
    RunStep("swatch name", [&] { w["SSPanel6"].SetAccessibleName(AccessibleCaption(w["vaBtn1"].Text())); });
    RunStep("branding", [&] { ApplyBranding(program_, w, store); });
    RunStep("levels", [&] {
      sliders_->ApplyFullScreenRule();
      sliders_->RefreshAll();
    });
    ui.SetBusyPointer(false);
  }

  // The eight keys go to the file in one replacement: a crash leaves the old settings or
  // the new ones, never a mix. A step that fails leaves its key out.
  void Save() {
    Form& w = *window_;
    program_.ui().SetBusyPointer(true);
    std::vector<SettingsStore::Entry> keys;
    const auto put = [&](const char* key, auto value) {
      RunStep(key, [&] { keys.emplace_back(key, value()); });
    };
    put("mousemove", [&] { return std::string(w["chkMMove"].Checked() ? "1" : "0"); });
    put("cdaudio", [&] { return std::string(w["SSCheck1"].Checked() ? "yes" : "no"); });
    put("mute", [&] { return std::string(w["SSCheck2"].Checked() ? "yes" : "no"); });
    put("floatspeed", [&] { return FormatNumber(w["hsbSpeed"].Value()); });
    put("playspeed", [&] { return FormatNumber(levels::Detent(w["VSlider1"].Value())); });
    put("playsize", [&] { return FormatNumber(levels::Detent(w["VSlider2"].Value())); });
    put("backcolor", [&] { return FormatColour(w["SSPanel6"].BackColour()); });
    put("password", [&] {
      // A plain value of an earlier version is stored hashed from now on.
      if (!program_.passwordValue.empty() && !IsHashedPasswordValue(program_.passwordValue))
        program_.passwordValue = MakePasswordValue(program_.passwordValue);
      return program_.passwordValue;
    });
    bool saved = false;
    std::string reason;
    RunStep("settings", [&] {
      saved = Store().WriteTexts(keys);
      if (!saved) reason = program_.files().ReplaceError();
    });
    if (saved) {
      program_.exitStatus = 0;
      w.Close();
      return;
    }
    // A failed write is never taken for success: the dialog stays open with the user's
    // choices, says so, and the program ends with a failure unless a later OK saves.
    program_.exitStatus = 1;
    program_.ui().SetBusyPointer(false);
    if (reason.empty()) reason = "the file could not be written";
    RunStep("save failure", [&] {
      program_.ui().MessageBox("The settings could not be saved in " + CutForMessage(program_.SettingsPath()) +
                                   ": " + reason + ".",
                               mb::kOk | mb::kIconStop, w.Caption());
    });
    w["cmdOK"].SetFocus();
  }

  void ChooseBackground() {
    Form& w = *window_;
    w["cmdOK"].SetFocus();
    Control& swatch = w["SSPanel6"];
    swatch.SetBackColour(PickColor(program_.ui(), w, swatch.BackColour()));
  }

  Program& program_;
  // Made once the window exists, so a notification during its creation finds none.
  std::unique_ptr<SliderLevels> sliders_;
  std::unique_ptr<Form> window_;
};

}  // namespace

std::unique_ptr<FormEvents> OpenSetup(Program& program) {
  return std::make_unique<SetupDialog>(program);
}

}  // namespace vantera
