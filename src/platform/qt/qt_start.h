// What the program settles before the window system starts: the options a person types
// (--help, --version), the display, and the toolkit's platform.
//
// Manual
// ------
// CheckStart is the first call of main(), before the toolkit (or anything else) starts.
// It answers with the exit status when the program must end here, or with nothing when
// the command line asks for a window and the show or the dialog may start. In order:
//   - "--help" or "-h" among the arguments: the usage on stdout, 0. "--version": the
//     version on stdout, 0.
//   - a command line that asks for no window ends silently, 0, as designed (the
//     desktop's preview "/p 1234" among them); only an unknown "--" option, which no
//     desktop passes, is named on stderr, 2.
//   - the X display cannot be opened: one line on stderr naming it, 1 (the toolkit
//     would abort instead).
//   - the toolkit is told to use X11 whatever the session prefers: the grab and the
//     pinning above other windows need it. A show in a Wayland session that the
//     compositor could not take natively (platform/wayland/) says once on stderr that
//     it cannot hold the input against native Wayland windows, unless a line already
//     said so (`waylandSaid`).
// Messages go to the streams given (stdout and stderr for the program).
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace vantera::posix {
class PosixSystem;
}

namespace vantera::qt {

// `system`: the program's facts from the same command line. `waylandSaid`: a line on
// stderr already said why the show runs through Xwayland (wayland_show.h), so the line
// of a Wayland session is not said again.
std::optional<int> CheckStart(int argc, char** argv, const posix::PosixSystem& system, bool waylandSaid = false);
std::optional<int> CheckStart(int argc, char** argv, const posix::PosixSystem& system, std::ostream& out,
                              std::ostream& err, bool waylandSaid = false);
// Only the checks of the command line (the options, a command line that asks for no
// window), for a show that needs no X display: a native Wayland client, whose toolkit
// then runs on its offscreen platform (UseOffscreenToolkit).
std::optional<int> CheckArguments(int argc, char** argv, const posix::PosixSystem& system, std::ostream& out,
                                  std::ostream& err);
void UseOffscreenToolkit();

// True when the X display ($DISPLAY) opens; else one line on `err`, after the program's
// name (the name it was invoked as, unless `program` is given).
bool DisplayOpens(std::ostream& err, std::string_view program = {});

}  // namespace vantera::qt
