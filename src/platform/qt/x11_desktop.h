// What a managed window tells the desktop's window manager.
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
// All calls on the user-interface thread; on a platform other than X11 (the offscreen
// tests) the window calls do nothing.
#pragma once

#include <string_view>

class QWidget;

namespace vantera::qt {

void SetFrameCommands(QWidget* window, bool closeCommand);
void SetExactTitle(QWidget* window, std::string_view title);

}  // namespace vantera::qt
