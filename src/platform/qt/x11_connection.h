// The toolkit's own connection to the X server, which the platform's X11 code shares:
// nullptr where the toolkit does not run on X11 (the offscreen tests, Wayland) or has
// not started. User-interface thread only.
#pragma once

#include <xcb/xcb.h>

namespace vantera::qt {

xcb_connection_t* ToolkitConnection();

}  // namespace vantera::qt
