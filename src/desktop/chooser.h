// frmDesktop: the desktop's screen-saver settings. A "Screen Saver" group with the
// drop-down list of "(None)" and every product found (listed by its own title, looked
// at off the interface thread while the window already shows the stored choice),
// the delay in minutes (1 to 99), Test (the product's show, "/s") and Setup... (its
// setup dialog, "/c"); OK keeps the choice in system.ini and win.ini of the Windows
// directory and closes, Cancel and the close command keep nothing. A product that Test or
// Setup... started and that ends at once with a reason on its standard error shows that
// reason in a message box. A managed window, shown modeless.
#pragma once

#include <memory>

#include "platform/desktop.h"
#include "platform/platform.h"

namespace vantera {

inline constexpr const char* kNoProduct = "(None)";

// Shows the window and returns; it lives as long as the returned object.
std::unique_ptr<FormEvents> OpenDesktop(Platform platform, DesktopServices& services);

}  // namespace vantera
