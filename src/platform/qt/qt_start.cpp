/*
 * Decides, before the Qt application is created, whether the program goes on and which Qt platform
 * plugin it will use. CheckStart looks at the arguments, then tries the X display, then sets
 * QT_QPA_PLATFORM, which Qt reads when the application object is constructed; a later change would
 * have no effect. An empty result means carry on, and a value is the exit status to end with.
 * UseOffscreenToolkit sets the same variable for a run without a display, so whichever of the two
 * runs last decides.
 */
#include "platform/qt/qt_start.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "platform/posix/posix_system.h"
#include "settings/data_dir.h"
#include "startup/program_start.h"

namespace vantera::qt {

namespace {

// An unset variable and an empty one look the same to the callers.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Usage(std::ostream& out, const posix::PosixSystem& system) {
  const std::string name = ProgramName();
  // The directory is worked out from the running program's own name, so the help shows where this
  // product's files lie and not a general example.
  const DataLocation where = WorkOutDataDirectory(system.ExeName(), system.WindowsDirectory());
  out << "usage: " << name << " [/s | /c]\n"
      << "       " << name << " --root | --window-id ID\n"
      << "       " << name << " --help | --version\n"
      << "\n"
         "  /s         run the show: the screen in the background colour, the clip\n"
         "             floating over it, the music; a key, a mouse button or a quick\n"
         "             move of the mouse ends it (after the password, when one is set)\n"
         "  /c         open the setup dialog; so does an empty command line\n"
         "  The letters count anywhere in the command line, in either case, and \"/c\"\n"
         "  wins over \"/s\". Any other command line shows nothing and ends at once. One\n"
         "  instance of a product runs at a time: a further start ends silently (not\n"
         "  so in a framework's window, below).\n"
         "  --window-id ID  the show inside the X window ID (decimal or 0x hexadecimal),\n"
         "             for a desktop's screen-saver framework: no grab, no pointer hiding,\n"
         "             no password (the framework locks), as many at a time as the\n"
         "             framework starts; it ends on SIGTERM or SIGINT, or when the window\n"
         "             goes. Also -window-id ID, --window-id=ID.\n"
         "  --root     the same in the window named by $XSCREENSAVER_WINDOW, else the\n"
         "             root window of the display's screen; also -root. With both, the\n"
         "             window ID counts.\n"
         "\n"
         "  A product is this program under a name of its own (a copy or a symbolic\n"
         "  link, such as acme.scr); its files lie in the Windows directory under that\n"
         "  name without its extension. This one's: "
      << where.dataDir
      << "\n"
         "\n"
         "environment:\n"
         "  WINDIR               the Windows directory; unset: $XDG_DATA_HOME, else\n"
         "                       ~/.local/share\n"
         "  XDG_RUNTIME_DIR      where the one-instance lock lies\n"
         "  VANTERA_CDROM        the CD drive or a cue/bin disc image (/dev/cdrom)\n"
         "  VANTERA_SOUNDFONT    the soundfont of the MIDI music (the first one found in\n"
         "                       /usr/share/sounds/sf2/ or /usr/share/soundfonts/)\n"
         "  PULSE_SERVER         the sound server (the user's own)\n"
         "  VANTERA_VIDEO_OUTPUT software or embedded: how the clip is drawn\n"
         "  DISPLAY              the X display (the setup dialog's always; the show's\n"
         "                       where the session is no Wayland one)\n"
         "  WAYLAND_DISPLAY      the Wayland compositor the show covers the outputs of\n"
         "                       (through Xwayland when it does not answer)\n"
         "  VANTERA_WAYLAND_SHELL layer or toplevel: a weaker way to cover them\n"
         "  XSCREENSAVER_WINDOW  the window of \"-root\"\n";
}

bool WaylandSession() {
  // Either sign is enough: a WAYLAND_DISPLAY that is not empty counts even when the session type
  // says something else.
  return Variable("XDG_SESSION_TYPE") == "wayland" || !Variable("WAYLAND_DISPLAY").empty();
}

}  // namespace

bool DisplayOpens(std::ostream& err, std::string_view program) {
  // An empty name stands for the program's own in the messages.
  if (program.empty()) program = ProgramName();
  const std::string display = Variable("DISPLAY");
  if (display.empty()) {
    err << program << ": no X display: DISPLAY is not set\n";
    return false;
  }
  // xcb_connect never returns null: a failed attempt gives a connection object in an error state,
  // which still has to be released by xcb_disconnect. The connection serves only as a test and is
  // closed at once.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  if (!ok) err << program << ": cannot open the X display \"" << display << "\" (DISPLAY)\n";
  return ok;
}

std::optional<int> CheckStart(int argc, char** argv, const posix::PosixSystem& system, bool waylandSaid) {
  return CheckStart(argc, argv, system, std::cout, std::cerr, waylandSaid);
}

std::optional<int> CheckStart(int argc, char** argv, const posix::PosixSystem& system, std::ostream& out,
                              std::ostream& err, bool waylandSaid) {
  // The arguments come first so that --help and --version work without a display. The test asks
  // whether there is a status, not whether it is non-zero: a status of 0 ends the start as well.
  if (const auto status = CheckArguments(argc, argv, system, out, err)) return status;
  if (!DisplayOpens(err)) return 1;
  // The last argument overwrites a value the user has set, so Qt takes X11, the display just
  // tested, even in a Wayland session.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // This is a notice only and the start goes on. `waylandSaid` holds it back, and the setup dialog
  // does not print it.
  if (ModeFor(system.CommandText()) == Mode::Saver && WaylandSession() && !waylandSaid)
    err << ProgramName() << ": in a Wayland session the show cannot hold the input against native Wayland "
           "windows, so its password is no session lock\n";
  return std::nullopt;
}

// The offscreen plugin needs no X server. Call this before the application object exists.
void UseOffscreenToolkit() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

std::optional<int> CheckArguments(int argc, char** argv, const posix::PosixSystem& system, std::ostream& out,
                                  std::ostream& err) {
  std::string_view unknownOption;
  // The first --help or --version ends the loop, whatever stands before it: "--foo --help" prints
  // the help and gives 0.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(out, system);
      return 0;
    }
    if (arg == "--version") {
      out << VersionLine() << '\n';
      return 0;
    }
    // The option is only noted here, because the mode, known after the loop, decides whether it
    // matters. Of several, the first is the one reported. The view points into argv, so nothing is
    // copied.
    if (arg.starts_with("--") && unknownOption.empty()) unknownOption = arg;
  }

  // The mode comes from the command text that `system` holds, not from the argv scanned above, so
  // both must describe the same command line.
  const Mode mode = ModeFor(system.CommandText());
  if (mode == Mode::None) {
    // With no mode and no "--" option the program ends silently with success; a noted option gets
    // a line on `err` and the usage status instead.
    if (unknownOption.empty()) return 0;
    err << UnknownOptionLine(unknownOption) << '\n';
    return kUsageStatus;
  }
  return std::nullopt;
}

}  // namespace vantera::qt
