// The windowing toolkit: windows, the event loop, the pointer, pinning, standard dialogs.
//
// Manual
// ------
// Single user-interface thread. Yield() dispatches every pending event of the program
// (input, timers, painting) and then blocks, never spinning, until one quantum (1 ms)
// after the previous yield has passed; the behaviour counts yields, it never sleeps.
// Yields keep pace with the clock: n yields in a row take n quanta. The real toolkit
// may let one yield sleep longer while nothing is due (no input, nothing to present)
// and let the next ones return at once until the count has caught up.
// ShowModal() and the standard dialogs run nested event loops; handlers run inside them.
// EndProgram() does not return: it restores what must be restored (the pointer, sound,
// pending file writes) and ends the process from however deep inside that nesting.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/forms.h"

namespace vantera {

// Message-box styles, as the design's flags.
namespace mb {
constexpr int kOk = 0;
constexpr int kIconStop = 16;
constexpr int kIconInformation = 64;
}  // namespace mb

// WinHelp commands.
constexpr int kHelpContents = 3;

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Builds the window and its controls from the layout; `events` must outlive the form.
  virtual std::unique_ptr<Form> CreateForm(const FormSpec& design, FormEvents& events) = 0;

  // Runs the main event loop until the last window has closed; the exit status.
  virtual int Run() = 0;
  virtual void Yield() = 0;
  [[noreturn]] virtual void EndProgram() = 0;

  // Lowers (false) or raises (true) the pointer display count and returns the new count.
  // The pointer is visible while the count is zero or more.
  virtual std::int16_t ShowCursor(bool show) = 0;
  // The busy (hourglass) pointer, or the default one.
  virtual void SetBusyPointer(bool busy) = 0;

  virtual Size ScreenSize(Unit unit) const = 0;

  // The window goes above every window that is not itself topmost and stays there.
  virtual void SetWindowPosTopmost(Form& form) = 0;
  // No other window of any program can take the input until the window is destroyed or
  // another one is made system-modal.
  virtual void SetSysModalWindow(Form& form) = 0;

  // A modal message box; the design's style flags (mb::). Returns the button pressed.
  virtual int MessageBox(std::string_view text, int style, std::string_view title) = 0;
  // The standard colour dialog, modal to `owner`. On OK writes the chosen colour and the
  // custom colours and answers true; otherwise leaves both untouched.
  virtual bool ChooseColor(Form& owner, Colour& colour, std::array<Colour, 16>& custom) = 0;
  // The program's help file, opened by the help key (F1) in any of its windows; empty: none.
  virtual void SetHelpFile(std::string_view path) = 0;
  // Opens the help viewer on a help file.
  virtual void WinHelp(Form& owner, std::string_view path, int command, int data) = 0;
  virtual bool ShiftIsPressed() const = 0;
};

}  // namespace vantera
