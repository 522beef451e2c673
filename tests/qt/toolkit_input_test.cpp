// Keys and the mouse reach the form's handlers first, in client pixels and virtual-key
// codes; a KeyPress handler can swallow a key; a window with its input disabled drops
// everything; a masked text box shows only its masking character.
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "look/layouts.h"
#include "toolkit_support.h"

namespace vantera::qt::testing {
namespace {

using ToolkitInput = ToolkitTest;

// One row of the key test: a single press and release sent to a new EnterPass form, with the event
// lines and box text it must leave behind.
struct KeyCase {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* text;          // what the key types
  bool swallow;              // the KeyPress handler answers true
  // Holds the key code, then the shift state: Qt::Key_Exclam with Shift must arrive as "KeyDown 49
  // 1", the code of the 1 key, while its KeyPress carries 33, the character "!".
  std::string keyDown;       // the KeyDown line
  // Names the focused control and the character code. Backspace, Enter and Escape count as
  // characters here (8, 13, 27); F5 and the left arrow type nothing, so they must stop at KeyDown.
  std::string keyPress;      // the KeyPress line, empty: none
  std::string boxAfter;      // the text box afterwards, starting from "ab"
};

const KeyCase kKeys[] = {
    {"letter", Qt::Key_X, Qt::NoModifier, "x", false, "KeyDown 88 0", "KeyPress txtPassword 120", "abx"},
    {"swallowed letter", Qt::Key_X, Qt::NoModifier, "x", true, "KeyDown 88 0", "KeyPress txtPassword 120", "ab"},
    {"shifted digit", Qt::Key_Exclam, Qt::ShiftModifier, "!", false, "KeyDown 49 1", "KeyPress txtPassword 33", "ab!"},
    {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", false, "KeyDown 8 0", "KeyPress txtPassword 8", "a"},
    {"swallowed backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", true, "KeyDown 8 0", "KeyPress txtPassword 8", "ab"},
    {"enter", Qt::Key_Return, Qt::NoModifier, "\r", false, "KeyDown 13 0", "KeyPress txtPassword 13", "ab"},
    {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", false, "KeyDown 27 0", "KeyPress txtPassword 27", "ab"},
    {"times sign", Qt::Key_multiply, Qt::NoModifier, "\u00d7", false, "KeyDown 255 0", "KeyPress txtPassword 215", "ab\u00d7"},
    {"function key", Qt::Key_F5, Qt::NoModifier, "", false, "KeyDown 116 0", "", "ab"},
    {"cursor key", Qt::Key_Left, Qt::NoModifier, "", false, "KeyDown 37 0", "", "ab"},
};

// Sends to the window, not to the text box, so the toolkit's own routing decides who sees the key.
// sendEvent delivers synchronously, so the handlers have run by the time this returns and the
// events can live on the stack.
void SendKey(QWindow* w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QGuiApplication::sendEvent(w, &press);
  QGuiApplication::sendEvent(w, &release);
}

TEST_F(ToolkitInput, KeysGoToKeyDownThenKeyPressWhichMaySwallowThem) {
  for (const KeyCase& k : kKeys) {
    SCOPED_TRACE(k.what);
    Recorder events;
    events.onKeyPress = [&](Control&, int) { return k.swallow; };
    auto form = ui.CreateForm(layouts::EnterPass(), events);
    QWindow* w = ShowAndWait(*form);
    Control& box = (*form)["txtPassword"];
    box.SetText("ab");
    // The expected KeyPress lines name txtPassword, so a row means nothing unless the box has the
    // focus before the key is sent.
    ASSERT_TRUE(box.HasFocus());
    SendKey(w, k.key, k.modifiers, QString::fromUtf8(k.text));
    std::vector<std::string> expected{k.keyDown};
    if (!k.keyPress.empty()) expected.push_back(k.keyPress);
    // The "Key" filter takes in both KeyDown and KeyPress lines, so this one comparison also
    // checks their order and that the release adds no further line.
    EXPECT_EQ(events.Lines("Key"), expected);
    EXPECT_EQ(box.Text(), k.boxAfter);
  }
}

TEST_F(ToolkitInput, TheMaskShowsOnlyTheMaskingCharacter) {
  Recorder events;
  auto form = ui.CreateForm(layouts::EnterPass(), events);
  QWindow* w = ShowAndWait(*form);
  // Only letters get their matching key, "s" being Key_A + 18. The digit 3 is sent as Key_A with
  // the text "3", so the box must take its content from the text and not from the key code.
  for (char c : std::string("s3cr"))
    SendKey(w, Qt::Key(Qt::Key_A + (c >= 'a' ? c - 'a' : 0)), Qt::NoModifier, QString(QChar(c)));
  Control& box = (*form)["txtPassword"];
  auto* edit = qobject_cast<QLineEdit*>(WidgetOf(box));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(box.Text(), "s3cr");
  // The real text stays "s3cr" while the widget displays four times signs, one for each character.
  EXPECT_EQ(edit->displayText(), QString(4, QChar(0x00D7)));
  box.SetPasswordChar(U'*');
  EXPECT_EQ(edit->displayText(), QStringLiteral("****"));
  // Zero takes the mask off, and the text typed under it becomes readable.
  box.SetPasswordChar(0);
  EXPECT_EQ(edit->displayText(), QStringLiteral("s3cr"));
  // The other text box of the program is designed unmasked.
  auto other = ui.CreateForm(layouts::Form11(), events);
  (*other)["Text1"].SetText("open");
  EXPECT_EQ(qobject_cast<QLineEdit*>(WidgetOf((*other)["Text1"]))->displayText(), QStringLiteral("open"));
}

TEST_F(ToolkitInput, MouseComesInClientPixelsAlsoOverControls) {
  Recorder events;
  auto form = ui.CreateForm(layouts::Error(), events);
  QWindow* w = ShowAndWait(*form);
  // cmdOK stands at (104, 102) and is 81 x 33 pixels.
  QTest::mouseMove(w, QPoint(10, 20));
  // The point lies 40,16 inside the button, yet MouseDown must report 144,118, counted from the
  // window's client corner. The button must still get its Click.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(104 + 40, 102 + 16));
  EXPECT_EQ(events.Lines("MouseDown"), std::vector<std::string>{"MouseDown 1 144,118"});
  EXPECT_EQ(events.Lines("MouseMove").front(), "MouseMove 10,20");
  EXPECT_EQ(events.Lines("Click"), std::vector<std::string>{"Click cmdOK"});
}

TEST_F(ToolkitInput, DisabledInputDropsKeysClicksAndAccessKeys) {
  Recorder events;
  auto form = ui.CreateForm(layouts::EnterPass(), events);
  QWindow* w = ShowAndWait(*form);
  Control& box = (*form)["txtPassword"];
  form->SetInputEnabled(false);
  EXPECT_FALSE(form->InputEnabled());
  SendKey(w, Qt::Key_Q, Qt::NoModifier, "q");
  QTest::mouseMove(w, QPoint(50, 50));
  // cmdOK at (144, 92), 81 x 33; Alt+O is its access key, Alt+C the Cancel button's.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(180, 108));
  QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
  QTest::keyClick(w, Qt::Key_C, Qt::AltModifier);
  // Without this wait, a click still due from Alt+O or Alt+C could come after the check below and
  // go unnoticed.
  QTest::qWait(250);  // an access key presses its button for a moment
  // Compares the whole log, not a filtered part: Activate from the showing is the only entry
  // allowed, so even a mouse move would fail here.
  EXPECT_EQ(events.log, std::vector<std::string>{"Activate"});
  EXPECT_EQ(box.Text(), "");

  form->SetInputEnabled(true);
  SendKey(w, Qt::Key_Q, Qt::NoModifier, "q");
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(180, 108));
  QTest::keyClick(w, Qt::Key_C, Qt::AltModifier);
  EXPECT_EQ(box.Text(), "q");
  // The Cancel click follows its access key with a delay, so the test waits for the second Click
  // before comparing the order.
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.Lines("Click").size() == 2; }, 2000));
  EXPECT_EQ(events.Lines("Click"), (std::vector<std::string>{"Click cmdOK", "Click cmdCancel"}));
  // The log was not cleared since the input was disabled, so a single MouseDown also shows that
  // the earlier click was dropped and not held back for later.
  EXPECT_EQ(events.Lines("MouseDown"), std::vector<std::string>{"MouseDown 1 180,108"});
}

TEST_F(ToolkitInput, TheFocusGivenBeforeShowIsKept) {
  Recorder events;
  auto form = ui.CreateForm(layouts::EnterPass(), events);
  (*form)["cmdCancel"].SetFocus();
  QWindow* w = ShowAndWait(*form);
  // Without the early SetFocus, txtPassword would hold the focus after Show, as the key test above
  // relies on.
  EXPECT_TRUE((*form)["cmdCancel"].HasFocus());
  EXPECT_FALSE((*form)["txtPassword"].HasFocus());
  SendKey(w, Qt::Key_Return, Qt::NoModifier, "\r");
  EXPECT_EQ(events.Lines("KeyPress"), std::vector<std::string>{"KeyPress cmdCancel 13"});
  EXPECT_EQ(events.Lines("Click"), std::vector<std::string>{"Click cmdCancel"}) << "Enter presses the focused button";
}

TEST_F(ToolkitInput, F1StartsTheHelpProgramOnTheRegisteredFileInAnyWindow) {
  std::vector<std::string> started;
  // Replaces the starting of a real help program by a recorder of the paths asked for.
  ui.SetHelpStarter([&](std::string_view path) {
    started.emplace_back(path);
    return true;
  });
  Recorder events;
  auto form = ui.CreateForm(layouts::Form11(), events);
  QWindow* w = ShowAndWait(*form);
  SendKey(w, Qt::Key_F1, Qt::NoModifier, "");
  EXPECT_TRUE(started.empty()) << "no help file registered yet";
  ui.SetHelpFile("/data/acme/sshelp.hlp");
  SendKey(w, Qt::Key_F1, Qt::NoModifier, "");
  // WinHelp is given its own path, which must be used instead of the registered one.
  ui.WinHelp(*form, "/data/acme/other.hlp", kHelpContents, 0);
  EXPECT_EQ(started, (std::vector<std::string>{"/data/acme/sshelp.hlp", "/data/acme/other.hlp"}));
  // F1 still reaches the form's KeyDown handler (112) both times, with and without a registered
  // help file.
  EXPECT_EQ(events.Lines("KeyDown"), (std::vector<std::string>{"KeyDown 112 0", "KeyDown 112 0"}));
}

}  // namespace
}  // namespace vantera::qt::testing
