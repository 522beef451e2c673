// Qt keys as the virtual-key and character codes the behaviour code expects.
#pragma once

class QKeyEvent;
class QInputEvent;

namespace vantera::qt {

// The virtual-key code of a key press (letters and digits as their upper-case ASCII
// codes, F1 0x70, Escape 0x1B, ...); 0xFF for a key that has none.
int VirtualKeyOf(const QKeyEvent& e);
// The character code a key press produces (Backspace 8, Enter 13, Escape 27, control
// combinations 1..26, else the Unicode code point); 0 when it produces none. Tab is
// left to the focus movement and gives 0.
int CharCodeOf(const QKeyEvent& e);
// The Shift argument of key and mouse events: 1 Shift, 2 Ctrl, 4 Alt.
int ShiftStateOf(const QInputEvent& e);

}  // namespace vantera::qt
