#include "saver/saver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

#include "look/layouts.h"
#include "look/outlines.h"
#include "password/entpass.h"
#include "password/error.h"
#include "platform/messages.h"
#include "password/guesses.h"
#include "saver/music.h"
#include "saver/saver_state.h"
#include "saver/video.h"
#include "settings/store.h"
#include "settings/values.h"
#include "startup/muscle.h"
#include "startup/steps.h"
#include "startup/window_helpers.h"

namespace vantera {

namespace {

// The float speed the setup dialog stores for "no floating".
constexpr int kStillFloatSpeed = 401;
// Float speeds beyond these behave alike (a pass of one yield; a step in minutes): a
// stored number is held within them before any arithmetic.
constexpr int kFastestFloatSpeed = -1;
constexpr int kSlowestFloatSpeed = 1000000;
// A pointer jump of more than this many pixels on one axis ends the show.
constexpr double kPointerJump = 2;

class SaverWindow final : public FormEvents {
 public:
  explicit SaverWindow(Program& program)
      : program_(program),
        ui_(program.ui()),
        form_(ui_.CreateForm(layouts::Saver(), *this)),
        music_(program, *form_, state_) {
    LoadSaver();
  }

  // An activation that arrives while the show ends (the missing clip ends it before the
  // window was ever activated) starts nothing.
  void Activate() override {
    if (state_.firstActivation && !ending_) RunShow();
  }

  // The still video's outline is drawn once when the show starts; a repaint of the
  // window (after anything covered it) draws it again.
  void Paint() override {
    if (framed_) DrawMarkedOutlines(*form_);
  }

  void KeyDown(int, int) override { InputEndsShow(); }
  void MouseDown(int, int, double, double) override { InputEndsShow(); }

  void MouseMove(int, int, double x, double y) override {
    if (state_.mouseMoveOff) return;
    if (state_.lastPointerX == 0 || state_.lastPointerY == 0) Record(x, y);
    if (std::abs(state_.lastPointerX - x) > kPointerJump ||
        std::abs(state_.lastPointerY - y) > kPointerJump) {
      state_.lastPointerX = 0;
      state_.lastPointerY = 0;
      EndShow();
    } else {
      Record(x, y);
    }
  }

  void Timer(Control& timer) override {
    if (timer.Name() == "Timer1") music_.PollMusic();
  }

 private:
  std::string Text(std::string_view key, std::string_view defaultValue) const {
    return MhGetPrivateProfileString(program_.files(), program_.SettingsPath(), kSettingsSection,
                                     key, defaultValue);
  }

  // A settings file that is there but cannot be read would drop the password: the show
  // does not run without the settings it was given.
  bool SettingsUnreadable() const {
    const std::string path = program_.SettingsPath();
    if (!program_.files().FileExists(path) || program_.files().Read(path)) return false;
    std::cerr << ProgramName() << ": " << CutForMessage(path) << " cannot be read (the product's settings): the show ends\n";
    return true;
  }

  void LoadSaver() {
    state_.firstActivation = true;
    form_->Maximise();
    form_->Show();
    PinOnTop(ui_, *form_);
    program_.LocateDataDirectory();
    HidePointer(ui_);
    if (SettingsUnreadable()) {
      EndShow();
      return;
    }
    if (MhFileExists(program_.files(), program_.DataFile(kClipName)) == 0) {
      // The show ends at once, as designed; one line tells the product's maker why.
      std::cerr << ProgramName() << ": no clip " << kClipName << " in " << CutForMessage(program_.dataDir)
                << " (the product's data directory): the show ends\n";
      EndShow();
      return;
    }
    OpenVideo(program_, *form_, state_);
  }

  void RunShow() {
    state_.firstActivation = false;
    PickDirection(program_.system(), state_);
    program_.LocateDataDirectory();
    if (SettingsUnreadable()) {
      EndShow();
      return;
    }

    const std::string back = Text("backcolor", "");
    if (!back.empty()) form_->SetBackColour(ParseColour(back));

    state_.cdAudioOn = Text("cdaudio", "no") == "yes" ? 1 : 0;
    state_.mouseMoveOff = Text("mousemove", "0") == "1";
    state_.borderOn = Text("border", "yes") == "yes" ? 1 : 0;
    program_.passwordValue = Text("password", "");
    if (!program_.passwordValue.empty()) state_.passwordSet = true;
    state_.floatSpeed =
        std::clamp(LeadingNumber(Text("floatspeed", "2")), kFastestFloatSpeed, kSlowestFloatSpeed);
    if (state_.floatSpeed == kStillFloatSpeed) state_.floatSpeed = 0;
    if (state_.fullScreen == 1) state_.floatSpeed = 0;

    if (state_.cdAudioOn == 1) music_.StartCdAudio();

    state_.musicFile = Text("midifile", "");
    state_.loopMusic = Text("loopmidi", "no");
    ui_.Yield();

    if (state_.muteOn != 1 && !state_.musicFile.empty() && !music_.StartMusic()) {
      EndShow();
      return;  // the window stays in its colour, still answering input
    }

    ui_.Yield();
    if (state_.floatSpeed == 0 && state_.fullScreen != 1) {
      FrameStillVideo(*form_, state_);
      framed_ = state_.borderOn == 1;
    }

    ui_.Yield();
    StartVideo(program_, *form_);

    for (;;) {
      if (state_.floatSpeed == 0) state_.direction = 0;
      FloatStep(*form_, state_);
      // At least one yield per pass: a negative float speed would otherwise spin
      // without ever taking input.
      const int yields = std::max(state_.floatSpeed + 1, 1);
      for (int i = 0; i < yields; ++i) ui_.Yield();
    }
  }

  void Record(double x, double y) {
    state_.lastPointerX = static_cast<int>(std::lround(x));
    state_.lastPointerY = static_cast<int>(std::lround(y));
  }

  void InputEndsShow() {
    state_.lastPointerX = 0;
    state_.lastPointerY = 0;
    EndShow();
  }

  void EndShow() {
    // Input is off while this runs, so nothing dispatched in its yields and modal loops
    // can come back here; the flag also covers callers that are not input handlers.
    if (ending_) return;
    ending_ = true;
    try {
      form_->SetInputEnabled(false);
      ShowPointer(ui_);
      if (state_.passwordSet) {
        program_.promptResult = 2;
        ShowPasswordPrompt(program_);
        if (program_.promptResult == 1) StopSequence();
        if (program_.promptResult == 3) {
          // Guessing is slowed down: from the fourth wrong password in a row on, the
          // notice waits, the saver picture showing and its input still off.
          WaitYielding(program_, guesses_.WrongPassword());
          ShowWrongPasswordNotice(program_);
        }
      } else {
        StopSequence();
      }
    } catch (const std::exception&) {
      // Any failure resumes the show: the saver never stays disabled.
    }
    Resume();
    ending_ = false;
  }

  // Ends the program; it does not come back.
  void StopSequence() {
    if (state_.cdAudioOn == 1) RunStep("StopCdAudio", [&] { music_.StopCdAudio(); });
    RunStep("StopMusic", [&] { music_.StopMusic(); });
    RunStep("StopVideo", [&] { StopVideo(program_, *form_); });
    RunStep("StopSound", [&] { music_.StopSound(); });
    ui_.EndProgram();
  }

  void Resume() {
    PinOnTop(ui_, *form_);
    HidePointer(ui_);
    form_->SetInputEnabled(true);
  }

  Program& program_;
  Toolkit& ui_;
  SaverState state_;
  std::unique_ptr<Form> form_;
  Music music_;
  bool ending_ = false;
  bool framed_ = false;
  GuessPace guesses_;  // wrong passwords of this show
};

}  // namespace

std::unique_ptr<FormEvents> OpenSaver(Program& program) {
  return std::make_unique<SaverWindow>(program);
}

}  // namespace vantera
