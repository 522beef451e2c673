// Keys from the compositor's keyboard (xkbcommon key symbols) as the toolkit's keys.
#pragma once

#include <cstdint>

namespace vantera::wayland {

// The toolkit's key code (Qt::Key) for an xkbcommon key symbol: letters as their
// upper-case code, other characters as their own code, the named keys (Return, Escape,
// the arrows, F1 ...) as the toolkit names them; Qt::Key_unknown for the rest.
int ToolkitKeyOf(std::uint32_t keysym);

}  // namespace vantera::wayland
