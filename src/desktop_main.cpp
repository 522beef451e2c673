// vantera-desktop: the desktop's screen-saver settings (the chooser) and, with --daemon,
// the idle watcher that starts the chosen product. This program holds no widget
// toolkit, so that the watcher stays small: the chooser's window is a program of its
// own (vantera-desktop-chooser, beside this one or in the package's libexec folder),
// started in this one's place.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "desktop/idle_daemon.h"
#include "platform/desktop/idle_session.h"
#include "platform/desktop/posix_desktop.h"
#include "platform/messages.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_system.h"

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
    "  --daemon          watch the user's idle time (the X server's screen-saver timer, the\n"
    "                    Wayland compositor's idle notifications or GNOME's idle monitor)\n"
    "                    and start the chosen product with \"/s\" once the delay has passed,\n"
    "                    again after the next idle period; serve org.freedesktop.ScreenSaver\n"
    "                    on the session bus (Inhibit, UnInhibit, SimulateUserActivity,\n"
    "                    SetActive) when nobody else does\n"
    "  --autostart on    start the daemon with every session (an XDG autostart entry)\n"
    "  --autostart off   remove that entry\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "\n"
    "Environment: WINDIR (the Windows directory; unset: $XDG_DATA_HOME, else\n"
    "~/.local/share), WAYLAND_DISPLAY, DISPLAY, DBUS_SESSION_BUS_ADDRESS,\n"
    "XDG_CONFIG_HOME (the autostart folder's parent; unset: ~/.config).\n";

// Goes to standard output for --help; a wrong command line gets a single line on standard error
// instead.
void Usage(std::ostream& out) {
  const std::string name = vantera::ProgramName();
  out << "usage: " << name << " [--daemon | --autostart on|off]\n"
      << "       " << name << " --help | --version\n"
      << kUsage;
}

// Hands back the exit status, so that main can report and return in one statement.
int WrongCommandLine(std::string_view problem) {
  std::cerr << vantera::UsageProblemLine(problem) << '\n';
  return vantera::kUsageStatus;
}

// The program's own path, for the autostart entry.
std::string OwnPath(int argc, char** argv) { return vantera::posix::PosixSystem(argc, argv).ExeName(); }

// The chooser's window in this process's place: the program beside this one (a build
// folder), else the package's.
int StartChooser(char* argv0) {
  const std::string folder = vantera::posix::OwnExecutableFolder();
  const std::string candidates[] = {folder + "/vantera-desktop-chooser",
                                    folder + "/../libexec/vantera/vantera-desktop-chooser"};
  // The first candidate that may be executed decides: when its start fails, the other is not
  // tried.
  for (const auto& path : candidates) {
    if (::access(path.c_str(), X_OK) != 0) continue;
    // The folder goes along because the chooser may itself lie in libexec, while the packaged
    // products are looked for beside this program. execv wants pointers to non-const char, hence
    // the cast, and a null pointer at the end.
    char* args[] = {argv0, const_cast<char*>(folder.c_str()), nullptr};
    ::execv(path.c_str(), args);
    // Reached only when execv has failed, since a successful call does not return; errno still
    // tells why.
    std::cerr << vantera::ProgramName() << ": cannot start " << path << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  std::cerr << vantera::ProgramName() << ": the settings window (vantera-desktop-chooser) is not installed beside "
            << folder << '\n';
  return 1;
}

}  // namespace

// The options that only print or change the autostart entry are dealt with first, so they work
// without a display and while a watcher runs. What is left is either no argument, for the chooser,
// or --daemon alone.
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
    // The exact count refuses a missing word as well as an extra one: "--autostart on now" has an
    // argc of 4.
    if (argc != 3 || (how != "on" && how != "off")) return WrongCommandLine("--autostart takes \"on\" or \"off\"");
    std::string error;
    // On failure both calls leave their reason in error, which is printed below.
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
  // first is empty both without an argument and for an empty one; argc tells them apart, so an
  // empty argument is refused and does not open the chooser.
  if (argc >= 2 && first != "--daemon") {
    std::cerr << (first.starts_with("-") ? vantera::UnknownOptionLine(first)
                                         : vantera::UsageProblemLine("unexpected argument " + std::string(first)))
              << '\n';
    return vantera::kUsageStatus;
  }
  // Only --daemon gets this far with more than one argument, so it is the option the message
  // names.
  if (argc > 2) return WrongCommandLine(std::string(first) + " takes nothing after it");

  // This returns only when the chooser could not be started, and then with status 1. The display
  // is not checked before it, because the chooser does that itself.
  if (first != "--daemon") return StartChooser(argv[0]);

  // Needed before the lock, which is taken for this one display.
  const std::string display = vantera::desktop::SessionDisplay();
  if (display.empty()) {
    std::cerr << vantera::ProgramName() << ": no display: neither WAYLAND_DISPLAY nor DISPLAY is set\n";
    return 1;
  }
  // A second watcher would start shows for the same display too. Finding one at work is no
  // failure, so the status is 0.
  if (!vantera::desktop::TakeWatcherLock(display)) {
    std::cerr << vantera::ProgramName() << ": the idle watcher already runs for the display " << display << '\n';
    return 0;
  }
  // The daemon keeps references to services, system and files, so they are declared before it and
  // outlive it.
  vantera::desktop::PosixDesktopServices services;
  vantera::posix::PosixSystem system(argc, argv);
  vantera::posix::PosixFiles files;
  // The constructor already reads the choice and logs it to standard error, before the session
  // begins.
  vantera::IdleDaemon daemon(files, system, services, std::cerr);
  // The session's result becomes the exit status of the program.
  return vantera::desktop::RunIdleSession(daemon);
}
