// The fake platform: a virtual clock, scripted input, recorded calls and property-bag
// windows built from the same layout tables as the real ones.
//
// Manual
// ------
// Time is virtual and starts at 0 ms. Yield() advances it by the 1 ms quantum and then
// dispatches everything that is due: scripted actions (At), timers, and the events that
// Show() posts (Activate, then Paint). ShowModal() yields until the window closes, so a
// whole show, with its nested modal loops, runs deterministically in a test.
//
// Script input with At(ms, ...) or the *At helpers; input goes to the active window (the
// innermost modal one, else the most recently shown open one) and is dropped while that
// window's input is disabled. EndProgram() throws ProgramEnded; running past `limitMs`
// of virtual time throws TimeLimitReached. Both pass through the handler guard, which
// otherwise logs and swallows std::exception like the real platform.
//
// Every platform call is appended to `log` as one line, for example
//   ShowCursor(0)=-1   SetWindowPos(frmSaver,TOPMOST)   mci(play midifile)=0
// Use Calls(prefixes...) to pick the lines of interest.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vantera::fake {

struct ProgramEnded {
  std::int64_t at = 0;
};
struct TimeLimitReached {
  std::int64_t at = 0;
};

class FakePlatform;
class FakeForm;

struct DrawnLine {
  int x1, y1, x2, y2;
  Colour colour;
  Unit unit;
  friend bool operator==(const DrawnLine&, const DrawnLine&) = default;
};

// One control of any kind: a bag of the properties the interface offers.
class FakeControl final : public VideoWindow {
 public:
  FakeControl(FakeForm& form, const ControlSpec& design);

  const ControlSpec& Design() const override { return design_; }
  std::string Tag() const override { return tag; }
  Rect Bounds() const override { return bounds_; }
  void SetBounds(const Rect& twips) override;
  std::string Text() const override { return text_; }
  void SetText(std::string_view text) override { text_ = std::string(text); }
  Colour ForeColour() const override { return fore_; }
  void SetForeColour(Colour c) override { fore_ = c; }
  Colour BackColour() const override { return back_; }
  void SetBackColour(Colour c) override { back_ = c; }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool on) override;
  bool Visible() const override { return visible_; }
  void SetVisible(bool on) override;
  void SetFocus() override;
  bool HasFocus() const override;
  bool Checked() const override { return checked_; }
  void SetChecked(bool on) override { checked_ = on; }
  void SetAccessibleName(std::string_view name) override { accessibleName = std::string(name); }
  void SetAccessibleDescription(std::string_view d) override { accessibleDescription = std::string(d); }
  std::string accessibleName, accessibleDescription;
  int Value() const override { return value_; }
  void SetValue(int v) override;
  void SetPasswordChar(char32_t c) override { passwordChar = c; }
  bool LoadPicture(const std::string& path) override;
  int Interval() const override { return interval_; }
  void SetInterval(int ms) override;
  void AddItem(std::string_view item) override;
  void ClearItems() override;
  int ListCount() const override { return static_cast<int>(items.size()); }
  int ListIndex() const override { return listIndex_; }
  void SetListIndex(int index) override;

  void SetClipFile(const std::string& path) override;
  void SetSpeed(int thousandths) override;
  void SetZoom(int percent) override;
  int Zoom() const override { return zoom_; }
  void SetVolume(int volume) override;
  void SendCommand(std::string_view command) override;
  std::string Mode() const override { return mode_; }
  void SetBorder(int style) override;
  int Border() const override { return border_; }

  // What the text box shows: every character as the mask when one is set.
  std::string Displayed() const;

  std::string tag;
  char32_t passwordChar = 0;
  std::string picture;  // the file last loaded, empty: none
  std::vector<std::string> items;  // drop-down list
  int speed = 1000;
  int volume = 1000;
  std::vector<Rect> moves;  // every SetBounds, twips
  std::int64_t due = -1;    // timers: when the next tick is due
  bool ticking = false;     // timers: its handler runs

 private:
  friend class FakePlatform;
  void Resize();
  FakeForm& form_;
  const ControlSpec& design_;
  Rect bounds_;
  std::string text_;
  Colour fore_ = colours::kBlack, back_ = colours::kLightGrey;
  bool enabled_ = true, visible_ = true, checked_ = false;
  int value_ = 0, interval_ = 0;
  int listIndex_ = -1;
  int zoom_ = 100;
  int border_ = 0;
  std::string clip_;
  Size frame_;
  std::string mode_;
};

class FakeForm final : public Form {
 public:
  FakeForm(FakePlatform& platform, const FormSpec& design, FormEvents& events);
  ~FakeForm() override;

  const FormSpec& Design() const override { return design_; }
  Control& operator[](std::string_view controlName) override;
  FakeControl& Ctl(std::string_view controlName);
  std::vector<Control*> Controls() override;

  void Show() override;
  void ShowModal() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Maximise() override;
  Rect OuterBounds() const override { return outer_; }
  void MoveTo(int leftTwips, int topTwips) override;
  Size ClientSize(Unit unit) const override;
  void SetCaption(std::string_view caption) override;
  std::string Caption() const override { return caption_; }
  void SetBackColour(Colour c) override;
  Colour BackColour() const override { return back_; }
  void SetInputEnabled(bool on) override;
  bool InputEnabled() const override { return inputEnabled_; }
  void DrawLine(int x1, int y1, int x2, int y2, Colour colour, Unit unit) override;

  // Raises Paint now, on a surface cleared of earlier lines.
  void Repaint();

  FakePlatform& platform;
  FormEvents& events;
  FakeControl* focused = nullptr;
  std::vector<DrawnLine> lines;  // drawn since the last paint began
  bool everShown = false;
  bool destroyed = false;

 private:
  friend class FakeControl;
  friend class FakePlatform;
  const FormSpec& design_;
  std::vector<std::unique_ptr<FakeControl>> controls_;
  // False once the form is destroyed: what was posted for it then does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool open_ = false;
  bool inputEnabled_ = true;
  Rect outer_;
  Size client_;  // twips
  std::string caption_;
  Colour back_;
};

class FakePlatform final : public Toolkit, public Files, public Media, public System {
 public:
  FakePlatform();
  ~FakePlatform() override;
  Platform platform() { return {*this, *this, *this, *this}; }

  // ---- The world the program finds.
  std::string commandText;
  std::string exeName = "/opt/vantera/vantera.scr";
  std::string windowsDir = "/win";
  bool anotherInstance = false;
  Size screen{640, 480};  // pixels
  std::int16_t cursorCount = 0;
  bool shiftDown = false;
  double timeOfDayAtStart = 12 * 3600.0;
  std::deque<double> randoms;  // Random() takes them in turn; 0.0 when none are left
  std::map<std::string, Size> clipFrames;  // clip files that open, with their frame size
  std::map<std::string, std::string> files;
  std::set<std::string> unreadable;  // files that exist but cannot be read
  int replacements = 0;              // successful Replace() calls
  std::set<std::string> folders;
  bool failWrites = false;
  std::string writeError = "No space left on device";  // the reason a failed write gives
  std::int64_t limitMs = 10 * 60 * 1000;

  // Puts a file (and its folder) in place.
  void AddFile(const std::string& path, std::string contents);
  // The data directory of the default program: /win/vantera.
  std::string DataDir() const;

  // ---- Hooks: how the devices and dialogs answer. Each has a sensible default.
  std::function<mci::Error(std::string_view command, std::string& reply)> onMci;
  std::function<bool(Colour& colour, std::array<Colour, 16>& custom)> onChooseColor;
  std::function<int(std::string_view text, int style, std::string_view title)> onMessageBox;

  // ---- Script.
  std::int64_t Now() const { return now_; }
  void At(std::int64_t ms, std::function<void()> action);
  void KeyAt(std::int64_t ms, int keyCode, int charCode = 0);
  void TypeAt(std::int64_t ms, std::string_view text);  // one character per millisecond
  void MouseMoveAt(std::int64_t ms, double x, double y);
  void MouseDownAt(std::int64_t ms, int button = 1);
  void ClickAt(std::int64_t ms, std::string formName, std::string controlName);

  // ---- Input now (from inside an action).
  void PressKey(int keyCode, int charCode = 0);
  void Type(std::string_view text);
  void MoveMouse(double x, double y);
  void PressButton(int button = 1);
  void Click(std::string_view formName, std::string_view controlName);
  void DoubleClick(std::string_view formName, std::string_view controlName);
  // The user drags a slider's thumb to a value (Scroll), then lets go (Change).
  void DragSlider(std::string_view formName, std::string_view controlName, int value);
  // The user picks the item of that text in a drop-down list.
  void ChooseItem(std::string_view formName, std::string_view controlName, std::string_view item);

  // ---- Observation.
  std::vector<std::string> log;
  // The log lines that start with any of the prefixes, in order.
  std::vector<std::string> Calls(std::initializer_list<std::string_view> prefixes) const;
  std::vector<std::string> mciCommands;
  std::string helpFile;
  std::int64_t yields = 0;
  bool busy = false;
  Form* sysModal = nullptr;
  // The open window of that name (the innermost when several), or nullptr.
  FakeForm* FindForm(std::string_view name) const;
  FakeForm& Open(std::string_view name) const;  // throws when none is open
  FakeForm* ActiveForm() const;
  // Runs one handler with errors contained.
  void Guard(const char* what, const std::function<void()>& handler);
  void Log(std::string line) { log.push_back(std::move(line)); }

  // ---- Toolkit.
  std::unique_ptr<Form> CreateForm(const FormSpec& design, FormEvents& events) override;
  int Run() override;
  void Yield() override;
  [[noreturn]] void EndProgram() override;
  std::int16_t ShowCursor(bool show) override;
  void SetBusyPointer(bool on) override;
  Size ScreenSize(Unit unit) const override;
  void SetWindowPosTopmost(Form& form) override;
  void SetSysModalWindow(Form& form) override;
  int MessageBox(std::string_view text, int style, std::string_view title) override;
  bool ChooseColor(Form& owner, Colour& colour, std::array<Colour, 16>& custom) override;
  void SetHelpFile(std::string_view path) override;
  void WinHelp(Form& owner, std::string_view path, int command, int data) override;
  bool ShiftIsPressed() const override { return shiftDown; }

  // ---- Files.
  bool FileExists(const std::string& path) const override;
  std::optional<std::string> Read(const std::string& path) const override;
  bool Replace(const std::string& path, const std::string& bytes) override;
  std::string ReplaceError() const override { return replaceError_; }

  // ---- Media.
  mci::Error SendString(std::string_view command, char* reply, std::size_t replyLength) override;
  bool PlaySound(const char* fileName, unsigned flags) override;

  // ---- System.
  std::string CommandText() const override { return commandText; }
  std::string ExeName() const override { return exeName; }
  std::string WindowsDirectory() const override { return windowsDir; }
  bool AnotherInstanceRuns() override { return anotherInstance; }
  double TimeOfDay() const override;
  std::int64_t MonotonicMs() const override { return now_; }
  double Random() override;

 private:
  friend class FakeForm;
  friend class FakeControl;
  void Dispatch();
  void Post(std::function<void()> action);
  void RegisterForm(FakeForm* form);
  void UnregisterForm(FakeForm* form);

  struct Scheduled {
    std::int64_t at;
    std::uint64_t order;
    std::function<void()> action;
  };
  std::int64_t now_ = 0;
  std::uint64_t order_ = 0;
  std::vector<Scheduled> script_;
  std::vector<FakeForm*> forms_;       // every live form, in creation order
  std::vector<FakeForm*> modal_;       // the modal loops, innermost last
  FakeForm* lastShown_ = nullptr;
  double pointerX_ = 0, pointerY_ = 0;
  std::string replaceError_;
};

// UTF-8 of one code point.
std::string Utf8(char32_t c);

}  // namespace vantera::fake
