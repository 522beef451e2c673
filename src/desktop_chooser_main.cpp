// vantera-desktop-chooser: the window of the desktop's screen-saver settings, started by
// vantera-desktop in its place (argv[0] is vantera-desktop's, argv[1] the folder that
// holds it: the packaged products are looked for there). It uses the session's own
// window system: X11 where $DISPLAY is set (Xwayland in a Wayland session), else the
// Wayland compositor.
#include <xcb/xcb.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "desktop/chooser.h"
#include "platform/desktop/posix_desktop.h"
#include "platform/posix/posix_system.h"
#include "platform/qt/qt_platform.h"
#include "platform/messages.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

// The desktop services with the products' folder of the program that started this one.
class ChooserServices final : public vantera::DesktopServices {
 public:
  explicit ChooserServices(std::string folder) : folder_(std::move(folder)) {}
  std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) const override {
    return real_.ListFiles(folder, suffix);
  }
  std::optional<std::string> ReadHead(const std::string& path, std::size_t limit) const override {
    return real_.ReadHead(path, limit);
  }
  bool IsFolder(const std::string& path) const override { return real_.IsFolder(path); }
  void StartProductLook(vantera::ProductLookRequest request) override { real_.StartProductLook(std::move(request)); }
  std::optional<std::vector<vantera::ProductFile>> TakeProductLook() override { return real_.TakeProductLook(); }
  bool StartWatchedProgram(const std::string& path, const std::string& argument) override {
    return real_.StartWatchedProgram(path, argument);
  }
  std::vector<vantera::QuickEnd> TakeQuickEnds() override { return real_.TakeQuickEnds(); }
  bool Watching() const override { return real_.Watching(); }
  std::string SystemDirectory() const override { return folder_.empty() ? real_.SystemDirectory() : folder_; }
  bool StartProgram(const std::string& path, const std::string& argument) override {
    return real_.StartProgram(path, argument);
  }
  std::vector<std::string> RunningProducts() const override { return real_.RunningProducts(); }
  std::vector<Running> RunningProductProcesses() const override { return real_.RunningProductProcesses(); }
  bool EndProcess(int pid) override { return real_.EndProcess(pid); }

 private:
  vantera::desktop::PosixDesktopServices real_;
  std::string folder_;
};

// One line for a session whose display cannot be reached; empty when it can.
std::string DisplayProblem() {
  const std::string x = Env("DISPLAY");
  if (x.empty()) return Env("WAYLAND_DISPLAY").empty() ? "no display: neither WAYLAND_DISPLAY nor DISPLAY is set" : "";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  return ok ? std::string() : "cannot open the X display " + x;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string problem = DisplayProblem(); !problem.empty()) {
    std::cerr << vantera::ProgramName() << ": " << problem << '\n';
    return 1;
  }
  // The user's own choice of Qt platform counts; else X11 where there is an X display.
  if (Env("QT_QPA_PLATFORM").empty()) ::setenv("QT_QPA_PLATFORM", Env("DISPLAY").empty() ? "wayland" : "xcb", 1);
  ChooserServices services(argc > 1 ? argv[1] : "");
  int qtArgc = 1;
  vantera::posix::PosixSystem system(qtArgc, argv);
  vantera::qt::QtPlatform real(qtArgc, argv, system);
  auto window = vantera::OpenDesktop(real.platform(), services);
  return real.ui().Run();
}
