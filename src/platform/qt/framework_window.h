// The show inside a window of the desktop's screen-saver framework ("--window-id ID",
// "--root"): the framework owns the screen, the input, the lock and the instances; the
// show only draws.
//
// Manual
// ------
// FrameworkWindowFromArguments reads the command line as frameworks and their settings
// programs write it, with one dash or two: "--window-id ID" or "--window-id=ID" (decimal,
// or hexadecimal with 0x) names the window; "--root" names the one in
// $XSCREENSAVER_WINDOW when it is set, else the root window of the screen $DISPLAY names
// (0). With both, the window named outright counts. Neither: nothing. A malformed ID is
// reported on `err` (after the program's name) and answers kBadWindow.
//
// A FrameworkHost, given to the toolkit (QtToolkit::ShowInside), makes the saver's window
// a child of that window at its size; the toolkit then pins nothing, grabs nothing, hides
// no pointer and hands no input to the saver. The program ends (as at the end of a show:
// the sound stopped) on SIGTERM or SIGINT, or when the window goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

class QSize;
class QWidget;

namespace vantera::qt {

constexpr std::uint32_t kBadWindow = 0xffffffffu;

std::optional<std::uint32_t> FrameworkWindowFromArguments(int argc, char** argv, std::ostream& err);

class FrameworkHost {
 public:
  // `end` runs (on the user-interface thread) when the window goes or a signal asks.
  FrameworkHost(std::uint32_t window, std::function<void()> end);
  ~FrameworkHost();
  FrameworkHost(const FrameworkHost&) = delete;
  FrameworkHost& operator=(const FrameworkHost&) = delete;

  // The window's size now, in pixels.
  QSize Size() const;
  // Puts `window` (a top-level widget) inside the framework's window, covering it.
  void Embed(QWidget* window);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantera::qt
