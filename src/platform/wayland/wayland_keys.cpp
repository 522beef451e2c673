/*
 * Maps a key symbol to a Qt key code in three tries, the first match winning: a table of named
 * keys, the F-key range, then the symbol's Unicode character.
 */
#include "platform/wayland/wayland_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <Qt>

namespace vantera::wayland {

int ToolkitKeyOf(std::uint32_t keysym) {
  struct Named {
    xkb_keysym_t sym;
    int key;
  };
  // Return, Escape and the like would yield only control characters, which the character step
  // rejects, so they need entries here. Left and right modifiers share one Qt code.
  static constexpr Named kNamed[] = {
      {XKB_KEY_Return, Qt::Key_Return},       {XKB_KEY_KP_Enter, Qt::Key_Enter},
      {XKB_KEY_Escape, Qt::Key_Escape},       {XKB_KEY_BackSpace, Qt::Key_Backspace},
      {XKB_KEY_Tab, Qt::Key_Tab},             {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
      {XKB_KEY_Delete, Qt::Key_Delete},       {XKB_KEY_Insert, Qt::Key_Insert},
      {XKB_KEY_Home, Qt::Key_Home},           {XKB_KEY_End, Qt::Key_End},
      {XKB_KEY_Left, Qt::Key_Left},           {XKB_KEY_Right, Qt::Key_Right},
      {XKB_KEY_Up, Qt::Key_Up},               {XKB_KEY_Down, Qt::Key_Down},
      {XKB_KEY_Page_Up, Qt::Key_PageUp},      {XKB_KEY_Page_Down, Qt::Key_PageDown},
      {XKB_KEY_Shift_L, Qt::Key_Shift},       {XKB_KEY_Shift_R, Qt::Key_Shift},
      {XKB_KEY_Control_L, Qt::Key_Control},   {XKB_KEY_Control_R, Qt::Key_Control},
      {XKB_KEY_Alt_L, Qt::Key_Alt},           {XKB_KEY_Alt_R, Qt::Key_Alt},
      {XKB_KEY_Super_L, Qt::Key_Meta},        {XKB_KEY_Super_R, Qt::Key_Meta},
      {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},  {XKB_KEY_Num_Lock, Qt::Key_NumLock},
      {XKB_KEY_Pause, Qt::Key_Pause},         {XKB_KEY_Print, Qt::Key_Print},
      {XKB_KEY_Menu, Qt::Key_Menu},           {XKB_KEY_space, Qt::Key_Space},
  };
  for (const Named& n : kNamed)
    if (n.sym == keysym) return n.key;
  // Both ranges are consecutive, so the offset carries over: F5 is 4 past F1 and gives Key_F1 + 4.
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F24) return Qt::Key_F1 + static_cast<int>(keysym - XKB_KEY_F1);
  const std::uint32_t code = xkb_keysym_to_utf32(keysym);
  // A symbol without a character converts to 0 and fails here, as control characters do.
  if (code >= 0x20 && code != 0x7F) {
    // 'a' (0x61) becomes 0x41, Qt::Key_A, with or without Shift; '7' stays 0x37.
    const char32_t upper = QChar::toUpper(static_cast<char32_t>(code));
    return static_cast<int>(upper);
  }
  return Qt::Key_unknown;
}

}  // namespace vantera::wayland
