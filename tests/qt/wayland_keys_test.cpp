// Keys from a Wayland compositor's keyboard become the toolkit's keys, and from them the
// virtual-key and character codes the prompt and the saver read.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QKeyEvent>

#include "platform/qt/qt_keys.h"
#include "platform/wayland/wayland_keys.h"

namespace vantera::wayland {
namespace {

// Runs a table of keyboard symbols through two steps: ToolkitKeyOf turns the symbol into a Qt key,
// then a QKeyEvent built from that key and the row's text goes to VirtualKeyOf and CharCodeOf.
// Since the event carries the translated key, a wrong first step also shows up in the codes after
// it.
TEST(WaylandKeys, KeySymbolsBecomeTheKeysTheBehaviourReads) {
  struct Row {
    std::uint32_t sym;
    const char* text;
    int key;
    int virtualKey;
    int charCode;
  };
  const Row rows[] = {
      {XKB_KEY_a, "a", Qt::Key_A, 'A', 'a'},
      {XKB_KEY_S, "S", Qt::Key_S, 'S', 'S'},
      {XKB_KEY_1, "1", Qt::Key_1, '1', '1'},
      {XKB_KEY_Return, "\r", Qt::Key_Return, 0x0D, 13},
      {XKB_KEY_KP_Enter, "\r", Qt::Key_Enter, 0x0D, 13},
      {XKB_KEY_Escape, "\x1b", Qt::Key_Escape, 0x1B, 27},
      {XKB_KEY_BackSpace, "\b", Qt::Key_Backspace, 0x08, 8},
      {XKB_KEY_F1, "", Qt::Key_F1, 0x70, 0},
      {XKB_KEY_space, " ", Qt::Key_Space, 0x20, ' '},
      {XKB_KEY_exclam, "!", Qt::Key_Exclam, -1, '!'},
      {XKB_KEY_udiaeresis, "\xc3\xbc", Qt::Key_Udiaeresis, -1, 0xFC},
      {XKB_KEY_Shift_L, "", Qt::Key_Shift, 0x10, 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(ToolkitKeyOf(r.sym), r.key);
    const QKeyEvent e(QEvent::KeyPress, ToolkitKeyOf(r.sym), Qt::NoModifier, QString::fromUtf8(r.text));
    // A row with -1 makes no claim about the virtual key: the exclamation mark and the u with
    // diaeresis are checked by their character codes alone, 33 and 252.
    if (r.virtualKey >= 0) {
      EXPECT_EQ(qt::VirtualKeyOf(e), r.virtualKey);
    }
    EXPECT_EQ(qt::CharCodeOf(e), r.charCode);
  }
  // The mute key must come out as unknown, not as some key of the table.
  EXPECT_EQ(ToolkitKeyOf(XKB_KEY_XF86AudioMute), Qt::Key_unknown);
}

}  // namespace
}  // namespace vantera::wayland
