// The windowing toolkit on Qt 6 Widgets.
//
// Needs a QApplication (prepared with PrepareApplication) for its whole life. The event
// loop, the yield, the pointer count and the standard dialogs are described in
// platform/toolkit.h; here only what the real platform adds.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/frame_clock.h"
#include "platform/toolkit.h"

class QEventLoop;
class QKeyEvent;
class QPoint;
class QWidget;

namespace vantera::qt {

class FrameworkHost;
class Pinning;
class Alarm;
class QtForm;
class ShowSurfaces;

class QtToolkit final : public Toolkit {
 public:
  QtToolkit();
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  // Runs in EndProgram after the pointer is restored and before the process ends: the
  // platform stops its sound there. A show that cannot take the keyboard and the
  // pointer (another program holds them) ends the same way, with a message on stderr
  // and exit status 3 (x11_pin.h).
  void SetShutdown(std::function<void()> shutdown) { shutdown_ = std::move(shutdown); }

  std::unique_ptr<Form> CreateForm(const FormSpec& design, FormEvents& events) override;
  int Run() override;
  void Yield() override;
  [[noreturn]] void EndProgram() override;
  // Ends the program as EndProgram does, with this exit status (a show that lost the
  // screen or the input).
  [[noreturn]] void EndProgramWith(int status) { Finish(status); }
  std::int16_t ShowCursor(bool show) override;
  void SetBusyPointer(bool busy) override;
  Size ScreenSize(Unit unit) const override;
  void SetWindowPosTopmost(Form& form) override;
  void SetSysModalWindow(Form& form) override;
  int MessageBox(std::string_view text, int style, std::string_view title) override;
  bool ChooseColor(Form& owner, Colour& colour, std::array<Colour, 16>& custom) override;
  void SetHelpFile(std::string_view path) override;
  void WinHelp(Form& owner, std::string_view path, int command, int data) override;
  bool ShiftIsPressed() const override;

  // ---- For the forms.
  void FormOpened(QtForm* form);
  void FormClosed(QtForm* form);
  void FormDestroyed(QtForm* form);
  // The window is about to hide or go: a pinned one gives up its pinning first.
  void Unpin(QtForm& form);
  // The show draws inside a window of the desktop's screen-saver framework: the saver's
  // window covers that window; nothing is pinned or grabbed, the pointer is left alone
  // and no input reaches the saver (framework_window.h).
  void ShowInside(std::unique_ptr<FrameworkHost> host);
  bool ShowsInside() const { return host_ != nullptr; }
  // The show's windows reach the screen through `surfaces` (show_surfaces.h), not as
  // X windows; nullptr: the X11 way.
  void ShowOn(ShowSurfaces* surfaces);
  // The pinned windows that are shown, bottom first (a dialog's drawn frame just below
  // its dialog), and the window that holds the exclusive input (nullptr: none).
  std::vector<QWidget*> PinnedWindows() const;
  QWidget* InputWindow() const;
  // The form covers the screen (Pinning::CoverScreen); its background colour changed.
  void CoverScreen(QtForm& form);
  void CoverColour(QtForm& form);
  // The corner of the primary monitor, which the forms' positions count from.
  QPoint ScreenOrigin() const;
  // F1 was pressed in a window.
  void HelpKey(QtForm& form);
  // A key reached a pinned window whose input is off (it was typed before the grab moved
  // on to a dialog): it goes to the window that holds the grab, in the order typed, or
  // waits until that window is open. Keys typed ahead of nothing (the grab came back to
  // the window they were typed at) are dropped.
  void TypedAhead(QtForm& from, const QKeyEvent& key);
  // A key for a window with input while keys typed ahead still wait: true when the key
  // joined them (and was delivered in its turn), so the caller drops the original.
  bool KeyAfterTypedAhead(QtForm& to, const QKeyEvent& key);
  // For tests: what starts the help program on a file (default posix::StartHelpProgram).
  void SetHelpStarter(std::function<bool(std::string_view)> starter) { helpStarter_ = std::move(starter); }
  bool AnyOpen() const;

 private:
  void ApplyCursor();
  // Ends the process with this status: pointer, grabs, sound, output flushed first.
  [[noreturn]] void Finish(int status);
  QtForm* GrabHolder() const;
  void DeliverTypedAhead();
  void StartHelp(std::string_view path);
  // The show loop's state for the frame clock's nap rule at `now`, in a yield due at `due`.
  NapState NapNow(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point due) const;
  void Nap(std::chrono::steady_clock::time_point wake);

  std::vector<QtForm*> forms_;
  QEventLoop* runLoop_ = nullptr;
  std::unique_ptr<Pinning> pinning_;
  std::int16_t cursorCount_ = 0;
  bool busy_ = false;
  int overrideShape_ = -1;  // the override cursor we set, -1: none
  std::string helpFile_;
  std::function<bool(std::string_view)> helpStarter_;
  std::chrono::steady_clock::time_point lastYield_{};
  std::chrono::steady_clock::time_point lastDispatch_{};
  std::chrono::steady_clock::time_point lastReturn_{};  // when the previous yield returned
  int streak_ = 0;  // yields in a row, each soon after the previous one returned
  // The show loop's rhythm: a move every so many yields (its floatspeed + 1).
  long yields_ = 0, lastMoveYield_ = 0, moveInterval_ = 0;
  unsigned long movesSeen_ = 0;
  bool steadyMoves_ = false;  // the last two moves were as many yields apart
  std::unique_ptr<Alarm> napAlarm_;  // ends a nap
  bool napRang_ = false;
  std::unique_ptr<FrameworkHost> host_;
  ShowSurfaces* surfaces_ = nullptr;
  std::function<void()> shutdown_;
  std::deque<std::unique_ptr<QKeyEvent>> typedAhead_;
  QtForm* typedAt_ = nullptr;  // the window the waiting keys were typed at
  bool delivering_ = false;
};

// The native widgets behind a form and a control, for tests and the platform's own
// helpers. The control's widget is nullptr for a timer.
QWidget* WindowOf(Form& form);
QWidget* WidgetOf(Control& control);

}  // namespace vantera::qt
