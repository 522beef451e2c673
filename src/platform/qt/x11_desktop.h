// What a managed window tells the desktop's window manager, and the scale the desktop
// asks of the program.
//
// Manual
// ------
// Frame commands: a window the manager frames offers only the commands of its design.
// SetFrameCommands writes the window's _MOTIF_WM_HINTS: it can always be moved, never
// resized, minimised or maximised, and it has a window menu with Close only when
// `closeCommand` is true. Call it once the native window exists and before it is mapped
// (QtForm::Show does), and again whenever the toolkit has rewritten the hints (a change
// of window flags). A manager that reads these hints drops the other buttons; one that
// ignores parts of them (openbox keeps its minimise button whatever a window asks) still
// sees a window that is not resizable, so it offers no maximise.
//
// Titles: the toolkit never gives a window an empty title (it puts the application's
// name there instead). SetExactTitle writes _NET_WM_NAME as it is, the empty text
// included, and WM_NAME the same (one blank for an empty title, so that a manager that
// falls back to it on an empty _NET_WM_NAME shows a blank title line rather than a
// stand-in text of its own). Call it after every title change of the toolkit.
//
// Scale: the desktop's Xft.dpi resource (the root window's RESOURCE_MANAGER) asks for a
// scale that the toolkit does not apply by itself. ScaleForDpi turns a resolution into
// the whole-number factor the windows are drawn at: 1 below 144 dots per inch, from 144
// on the nearest whole number to dpi/96 and at least 2. ApplyDesktopScale, called before
// the QApplication exists, reads the resource and sets QT_SCALE_FACTOR to that factor,
// unless the user already set QT_SCALE_FACTOR or QT_SCREEN_SCALE_FACTORS (theirs wins) or
// the factor is 1. Without an X display nothing happens.
//
// All calls on the user-interface thread; on a platform other than X11 (the offscreen
// tests) the window calls do nothing.
#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace vantera::qt {

void SetFrameCommands(QWidget* window, bool closeCommand);
void SetExactTitle(QWidget* window, std::string_view title);

// The Xft.dpi value of a resource database text ("Xft.dpi:\t192\n..."); 0 when absent or
// not a number.
double XftDpiOf(std::string_view resources);
int ScaleForDpi(double dpi);
// The factor it set (1: nothing set).
int ApplyDesktopScale();

}  // namespace vantera::qt
