/*
 * Turns Qt input events into plain numbers: a virtual-key code, a character code and a bit mask of
 * the modifier keys. VirtualKeyOf first folds a shifted symbol back to the key that carries it, so
 * that "1" and "!" give one code, while CharCodeOf works from the key as Qt reports it and from
 * the event's text. The functions keep no state and depend on the event alone, so they can be
 * called in any order.
 */
#include "platform/qt/qt_keys.h"

#include <QKeyEvent>

namespace vantera::qt {

namespace {

// The unshifted key of a US keyboard that produces a shifted symbol.
int UnshiftedKey(int key) {
  // A key outside the table comes back unchanged, so letters, digits and function keys pass
  // straight through. The pairs hold for the US layout only.
  switch (key) {
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    case Qt::Key_Ampersand: return Qt::Key_7;
    case Qt::Key_Asterisk: return Qt::Key_8;
    case Qt::Key_ParenLeft: return Qt::Key_9;
    case Qt::Key_ParenRight: return Qt::Key_0;
    case Qt::Key_Colon: return Qt::Key_Semicolon;
    case Qt::Key_Plus: return Qt::Key_Equal;
    case Qt::Key_Less: return Qt::Key_Comma;
    case Qt::Key_Underscore: return Qt::Key_Minus;
    case Qt::Key_Greater: return Qt::Key_Period;
    case Qt::Key_Question: return Qt::Key_Slash;
    case Qt::Key_AsciiTilde: return Qt::Key_QuoteLeft;
    case Qt::Key_BraceLeft: return Qt::Key_BracketLeft;
    case Qt::Key_Bar: return Qt::Key_Backslash;
    case Qt::Key_BraceRight: return Qt::Key_BracketRight;
    case Qt::Key_QuoteDbl: return Qt::Key_Apostrophe;
    default: return key;
  }
}

}  // namespace

int VirtualKeyOf(const QKeyEvent& e) {
  const int key = UnshiftedKey(e.key());
  const bool keypad = e.modifiers() & Qt::KeypadModifier;
  // Qt's values for digits and letters equal their ASCII codes, so they need no table: 5 on the
  // main row gives 0x35, on the keypad 0x60 + 5 = 0x65.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? 0x60 + (key - Qt::Key_0) : key;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  // Relies on Qt numbering the function keys in sequence: F5 gives 0x70 + 4 = 0x74.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Clear: return 0x0C;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Select: return 0x29;
    case Qt::Key_Print: return 0x2A;
    case Qt::Key_Execute: return 0x2B;
    case Qt::Key_SysReq: return 0x2C;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Help: return 0x2F;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return 0x5B;
    case Qt::Key_Super_R: return 0x5C;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    case Qt::Key_Semicolon: return 0xBA;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return keypad ? 0x6D : 0xBD;
    case Qt::Key_Period: return keypad ? 0x6E : 0xBE;
    case Qt::Key_Slash: return keypad ? 0x6F : 0xBF;
    case Qt::Key_QuoteLeft: return 0xC0;
    case Qt::Key_BracketLeft: return 0xDB;
    case Qt::Key_Backslash: return 0xDC;
    case Qt::Key_BracketRight: return 0xDD;
    case Qt::Key_Apostrophe: return 0xDE;
    default: break;
  }
  if (keypad && e.key() == Qt::Key_Asterisk) return 0x6A;
  if (keypad && e.key() == Qt::Key_Plus) return 0x6B;
  return 0xFF;
}

int CharCodeOf(const QKeyEvent& e) {
  // These keys are settled before the text is read, so their codes do not depend on what text the
  // event carries or on the modifiers held.
  switch (e.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
  }
  const QString text = e.text();
  // Ctrl+C without text gives Key_C - Key_A + 1 = 3; an arrow key, which has no text either, gives
  // 0.
  if (text.isEmpty()) {
    // Some input paths leave the text empty for Ctrl+letter.
    if ((e.modifiers() & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
      return e.key() - Qt::Key_A + 1;
    return 0;
  }
  // The conversion to UCS-4 joins surrogate pairs, so a character above U+FFFF counts as one code
  // point. Only the first character of the text is used.
  const char32_t first = text.toUcs4().value(0);
  if (first == 0x7F) return 0;  // Delete produces no character code
  return static_cast<int>(first);
}

// The bits add up, so Ctrl+Shift gives 1 + 2 = 3; other modifiers, such as Meta or the keypad
// flag, are ignored.
int ShiftStateOf(const QInputEvent& e) {
  const auto m = e.modifiers();
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace vantera::qt
