// vantera-desktop: the desktop's screen-saver settings (the chooser) and, with --daemon,
// the idle watcher that starts the chosen product.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "desktop/chooser.h"
#include "desktop/idle_daemon.h"
#include "platform/desktop/idle_session.h"
#include "platform/desktop/posix_desktop.h"
#include "platform/messages.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"
#include "platform/qt/qt_platform.h"

namespace {

// The usage after its first lines ("usage: NAME ...").
constexpr char kUsage[] =
    "\n"
    "Without an option it opens the desktop's screen-saver settings: the screen saver\n"
    "(every NAME.scr of the Windows directory and of the folder of this program, listed by\n"
    "its title) and the delay in minutes. Test runs the product's show (\"/s\"), Setup...\n"
    "its setup dialog (\"/c\"). OK keeps the choice in system.ini ([boot] SCRNSAVE.EXE=) and\n"
    "win.ini ([windows] ScreenSaveActive=, ScreenSaveTimeOut= in seconds) of the Windows\n"
    "directory.\n"
    "\n"
    "  --daemon          watch the user's idle time on the X display and start the chosen\n"
    "                    product with \"/s\" once the delay has passed, again after the\n"
    "                    next idle period; serve org.freedesktop.ScreenSaver on the session\n"
    "                    bus (Inhibit, UnInhibit, SimulateUserActivity) when nobody else does\n"
    "  --autostart on    start the daemon with every session (an XDG autostart entry)\n"
    "  --autostart off   remove that entry\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Environment: WINDIR (the Windows directory; unset: $XDG_DATA_HOME, else\n"
    "~/.local/share), DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_CONFIG_HOME (the autostart\n"
    "folder's parent; unset: ~/.config).\n";

void Usage(std::ostream& out) {
  const std::string name = vantera::ProgramName();
  out << "usage: " << name << " [--daemon | --autostart on|off]\n"
      << "       " << name << " --help | --version\n"
      << kUsage;
}

int WrongCommandLine(std::string_view problem) {
  std::cerr << vantera::UsageProblemLine(problem) << '\n';
  return vantera::kUsageStatus;
}

// The program's own path, for the autostart entry.
std::string OwnPath(int argc, char** argv) { return vantera::posix::PosixSystem(argc, argv).ExeName(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    Usage(std::cout);
    return 0;
  }
  if (first == "--version") {
    std::cout << vantera::VersionLine() << '\n';
    return 0;
  }
  if (first == "--autostart") {
    const std::string_view how = argc > 2 ? argv[2] : "";
    if (argc != 3 || (how != "on" && how != "off")) return WrongCommandLine("--autostart takes \"on\" or \"off\"");
    std::string error;
    const bool ok = how == "on" ? vantera::desktop::WriteAutostart(OwnPath(argc, argv), error)
                                : vantera::desktop::RemoveAutostart(error);
    if (!ok) {
      std::cerr << vantera::ProgramName() << ": " << error << '\n';
      return 1;
    }
    std::cout << vantera::ProgramName()
              << (how == "on" ? ": the idle watcher starts with every session ("
                              : ": the idle watcher no longer starts with the session (")
              << vantera::desktop::AutostartPath() << ")\n";
    return 0;
  }
  if (argc >= 2 && first != "--daemon") {
    std::cerr << (first.starts_with("-") ? vantera::UnknownOptionLine(first)
                                         : vantera::UsageProblemLine("unexpected argument " + std::string(first)))
              << '\n';
    return vantera::kUsageStatus;
  }
  if (argc > 2) return WrongCommandLine(std::string(first) + " takes nothing after it");

  if (const std::string problem = vantera::desktop::DisplayProblem(); !problem.empty()) {
    std::cerr << problem << '\n';
    return 1;
  }
  vantera::desktop::PosixDesktopServices services;
  if (first == "--daemon") {
    const char* display = std::getenv("DISPLAY");
    if (!vantera::desktop::TakeWatcherLock(display ? display : "")) {
      std::cerr << vantera::ProgramName() << ": the idle watcher already runs for the display " << display << '\n';
      return 0;
    }
    vantera::posix::PosixSystem system(argc, argv);
    vantera::posix::PosixFiles files;
    vantera::IdleDaemon daemon(files, system, services, std::cerr);
    return vantera::desktop::RunIdleSession(argc, argv, daemon);
  }

  // The windows are X11 windows, whatever the session offers.
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  vantera::posix::PosixSystem system(argc, argv);
  vantera::qt::QtPlatform real(argc, argv, system);
  auto window = vantera::OpenDesktop(real.platform(), services);
  return real.ui().Run();
}
