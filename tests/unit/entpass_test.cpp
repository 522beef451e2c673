// The password prompt frmEnterPass on the fake's virtual timeline. The prompt opens at
// 0 ms; a scripted action at t runs in the yield that reaches t.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "password/entpass.h"
#include "settings/password.h"

namespace vantera {
namespace {

constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kHome = 0x24,
              kDelete = 0x2E, kF5 = 0x74;
constexpr char32_t kTimesSign = 0xD7;

// One argon2id hash per run: hashing is deliberately slow.
const std::string& HashOf(const std::string& password) {
  static std::vector<std::pair<std::string, std::string>> made;
  for (const auto& [p, v] : made)
    if (p == password) return v;
  made.emplace_back(password, MakePasswordValue(password));
  return made.back().second;
}

struct Prompt {
  fake::FakePlatform fake;
  Program program{fake.platform()};
  std::int64_t closedAt = -1;

  explicit Prompt(std::string value = "Secret1") { program.passwordValue = std::move(value); }
  // Shows the prompt at the current time and returns when it has closed.
  std::int16_t Show() {
    ShowPasswordPrompt(program);
    closedAt = fake.Now();
    return program.promptResult;
  }
  fake::FakeForm& Dialog() { return fake.Open("frmEnterPass"); }
};

// The time-out: 15 s untouched, re-armed at 30 s by every character key (Backspace and
// control combinations included), never by keys without a character code or the mouse.
TEST(EnterPassTimeout, CharacterKeysReArmAtThirtySecondsOthersDoNot) {
  struct Row {
    const char* what;
    std::function<void(fake::FakePlatform&)> script;
    std::int64_t closesAt;
  } rows[] = {
      {"untouched", [](auto&) {}, 15000},
      {"letter at 14 s", [](auto& f) { f.TypeAt(14000, "a"); }, 44000},
      {"letters at 14 s and 43 s",
       [](auto& f) {
         f.TypeAt(14000, "a");
         f.TypeAt(43000, "b");
       },
       73000},
      {"Backspace at 14 s", [](auto& f) { f.KeyAt(14000, 8, 8); }, 44000},
      {"Ctrl+A at 14 s", [](auto& f) { f.KeyAt(14000, 'A', 1); }, 44000},
      {"blank at 14 s", [](auto& f) { f.TypeAt(14000, " "); }, 44000},
      {"cursor keys, Home, Delete, F5 at 14 s",
       [](auto& f) {
         for (int vk : {kLeft, kUp, kRight, kDown, kHome, kDelete, kF5}) f.KeyAt(14000, vk);
       },
       15000},
      {"pointer moves and buttons at 14 s",
       [](auto& f) {
         f.MouseMoveAt(14000, 10, 10);
         f.MouseMoveAt(14001, 300, 200);
         f.MouseDownAt(14002, 1);
         f.MouseDownAt(14003, 2);
       },
       15000},
      {"letter at 14 s, then only cursor keys",
       [](auto& f) {
         f.TypeAt(14000, "a");
         f.KeyAt(43000, kLeft);
         f.MouseDownAt(43001);
       },
       44000},
  };
  for (const auto& row : rows) {
    Prompt p;
    row.script(p.fake);
    EXPECT_EQ(p.Show(), 2) << row.what;
    EXPECT_EQ(p.closedAt, row.closesAt) << row.what;
  }
}

// How the prompt is left, and what each way reports.
TEST(EnterPassActions, EnterEscapeOkCancel) {
  struct Row {
    const char* what;
    const char* typed;
    std::function<void(fake::FakePlatform&)> finish;  // at 1000 ms
    std::int16_t result;
  } rows[] = {
      {"right, Enter", "Secret1", [](auto& f) { f.KeyAt(1000, 0x0D, 13); }, 1},
      {"wrong, Enter", "Secret2", [](auto& f) { f.KeyAt(1000, 0x0D, 13); }, 3},
      {"right, OK", "Secret1", [](auto& f) { f.ClickAt(1000, "frmEnterPass", "cmdOK"); }, 1},
      {"wrong, OK", "secret1", [](auto& f) { f.ClickAt(1000, "frmEnterPass", "cmdOK"); }, 3},
      {"right, Escape", "Secret1", [](auto& f) { f.KeyAt(1000, 0x1B, 27); }, 2},
      {"right, Cancel", "Secret1",
       [](auto& f) { f.ClickAt(1000, "frmEnterPass", "cmdCancel"); }, 2},
      {"nothing, OK", "", [](auto& f) { f.ClickAt(1000, "frmEnterPass", "cmdOK"); }, 3},
  };
  for (const auto& row : rows) {
    Prompt p("Secret1");
    p.program.promptResult = 0;
    p.fake.TypeAt(100, row.typed);
    row.finish(p.fake);
    EXPECT_EQ(p.Show(), row.result) << row.what;
    EXPECT_EQ(p.closedAt, 1000) << row.what;
  }
}

// The one password test, through the prompt: exact, case-sensitive, nothing trimmed, for
// a hashed value and for a plain value an earlier version stored.
TEST(EnterPassCheck, EntriesAgainstHashedAndPlainValues) {
  struct Row {
    const char* typed;
    std::int16_t result;
  } rows[] = {
      {"Secret1", 1}, {"secret1", 3}, {"SECRET1", 3}, {" Secret1", 3},
      {"Secret1 ", 3}, {"Secret", 3}, {"Secret12", 3}, {"", 3},
  };
  for (const std::string& value : {HashOf("Secret1"), std::string("Secret1")}) {
    for (const auto& row : rows) {
      Prompt p(value);
      p.fake.TypeAt(100, row.typed);
      p.fake.KeyAt(200, 0x0D, 13);
      EXPECT_EQ(p.Show(), row.result) << '"' << row.typed << "\" against " << value;
    }
  }
}

// Entries no one should type, and stored values that are damaged.
TEST(EnterPassCheck, BadInputHasDefinedResults) {
  const std::string longWord(10000, 'k');
  const std::string nonLatin = "пароль密码ß";
  const std::string hash = HashOf("Secret1");
  struct Row {
    const char* what;
    std::string value;
    std::function<void(fake::FakePlatform&)> typing;  // from 100 ms
    std::int16_t result;
  } rows[] = {
      {"10,000 characters against themselves, plain", longWord,
       [&](auto& f) { f.TypeAt(100, longWord); }, 1},
      {"10,000 characters against one fewer, plain", longWord.substr(1),
       [&](auto& f) { f.TypeAt(100, longWord); }, 3},
      {"10,000 characters against a hash of another word", hash,
       [&](auto& f) { f.TypeAt(100, longWord); }, 3},
      {"non-Latin text against its hash", HashOf(nonLatin),
       [&](auto& f) { f.TypeAt(100, nonLatin); }, 1},
      {"non-Latin text against its plain value", nonLatin,
       [&](auto& f) { f.TypeAt(100, nonLatin); }, 1},
      {"control characters between the letters leave the text as typed", "Secret1",
       [](auto& f) {
         f.TypeAt(100, "Sec");
         for (int code : {1, 2, 7, 9, 10, 31}) f.KeyAt(200, 'X', code);
         f.TypeAt(300, "ret1");
       },
       1},
      {"the right password against its hash cut short", hash.substr(0, hash.size() / 2),
       [](auto& f) { f.TypeAt(100, "Secret1"); }, 3},
      {"the cut hash itself against the cut hash", hash.substr(0, 40),
       [&](auto& f) { f.TypeAt(100, hash.substr(0, 40)); }, 3},
      {"the right password against the bare marker", "$argon2",
       [](auto& f) { f.TypeAt(100, "Secret1"); }, 3},
      {"the marker itself against the bare marker", "$argon2",
       [](auto& f) { f.TypeAt(100, "$argon2"); }, 3},
  };
  for (const auto& row : rows) {
    Prompt p(row.value);
    row.typing(p.fake);
    p.fake.KeyAt(20000, 0x0D, 13);
    EXPECT_EQ(p.Show(), row.result) << row.what;
    EXPECT_EQ(p.closedAt, 20000) << row.what;
  }
}

// Creation: centred, result preset to 2, time-out armed, pinned (topmost, then system-
// modal), in that order and before it shows; every close stops the timer.
TEST(EnterPassWindow, CreationOrderAndCloseStopTheTimer) {
  Prompt p;
  p.program.promptResult = 0;
  std::int16_t whileOpen = -1;
  p.fake.At(5, [&] { whileOpen = p.program.promptResult; });
  p.fake.TypeAt(100, "x");
  p.Show();
  EXPECT_EQ(whileOpen, 2);
  const auto calls = p.fake.Calls({"CreateForm", "MoveTo", "frmEnterPass.Timer1",
                                   "SetWindowPos", "SetSysModalWindow", "Show", "Close"});
  const std::vector<std::string> expected{
      "CreateForm(frmEnterPass)",          "MoveTo(frmEnterPass,2753,2370)",
      "frmEnterPass.Timer1.on",            "SetWindowPos(frmEnterPass,TOPMOST)",
      "SetSysModalWindow(frmEnterPass)",   "ShowModal(frmEnterPass)",
      "Show(frmEnterPass)",                "frmEnterPass.Timer1.off",
      "frmEnterPass.Timer1.on",            "Close(frmEnterPass)",
      "frmEnterPass.Timer1.off",
  };
  EXPECT_EQ(calls, expected);
}

// A second showing knows nothing of the first: empty box, fresh 15 s.
TEST(EnterPassWindow, ReopenedPromptIsEmptyWithAFreshTimeout) {
  Prompt p;
  p.fake.TypeAt(100, "Wrong");
  p.fake.KeyAt(200, 0x0D, 13);
  ASSERT_EQ(p.Show(), 3);
  ASSERT_EQ(p.closedAt, 200);

  std::string textAtOpen = "?";
  bool focusInBox = false;
  p.fake.At(201, [&] {
    textAtOpen = p.Dialog().Ctl("txtPassword").Text();
    focusInBox = p.Dialog().Ctl("txtPassword").HasFocus();
  });
  EXPECT_EQ(p.Show(), 2);
  EXPECT_EQ(textAtOpen, "");
  EXPECT_TRUE(focusInBox);
  EXPECT_EQ(p.closedAt, 200 + 15000);
}

// What is typed shows as × and reaches no log; the focus is put into the box once only.
TEST(EnterPassWindow, TypedTextIsMaskedAndNeverLogged) {
  Prompt p;
  std::string shown, held;
  p.fake.At(1, [&] { p.Dialog().focused = &p.Dialog().Ctl("cmdCancel"); });
  p.fake.At(2, [&] { p.Dialog().Ctl("txtPassword").SetFocus(); });
  p.fake.TypeAt(100, "Zq9ß");
  p.fake.At(200, [&] {
    auto& box = p.Dialog().Ctl("txtPassword");
    EXPECT_EQ(box.passwordChar, kTimesSign);
    shown = box.Displayed();
    held = box.Text();
    // A later activation leaves the focus where it is.
    p.Dialog().focused = &p.Dialog().Ctl("cmdOK");
    p.Dialog().events.Activate();
    EXPECT_TRUE(p.Dialog().Ctl("cmdOK").HasFocus());
  });
  p.fake.ClickAt(300, "frmEnterPass", "cmdOK");
  EXPECT_EQ(p.Show(), 3);
  EXPECT_EQ(held, "Zq9ß");
  EXPECT_EQ(shown, "××××");
  for (const auto& line : p.fake.log) EXPECT_EQ(line.find("Zq9"), std::string::npos) << line;
}

// Keys typed while a button has the focus are the button's, not the box's: they
// neither reach the text nor extend the time-out.
TEST(EnterPassWindow, KeysOnAButtonDoNotExtend) {
  Prompt p;
  p.fake.At(100, [&] { p.Dialog().focused = &p.Dialog().Ctl("cmdOK"); });
  p.fake.TypeAt(14000, "ab");
  EXPECT_EQ(p.Show(), 2);
  EXPECT_EQ(p.closedAt, 15000);
}

// Every paint draws the sunken outline around the box (twips) and the groove above the
// buttons (pixels): rows 77 and 78 from x 19 to 246.
TEST(EnterPassWindow, EveryPaintDrawsOutlineAndSeparator) {
  using L = fake::DrawnLine;
  const Colour grey = colours::kShadow, white = colours::kHighlight;
  const std::vector<L> expected{
      {990, 630, 3735, 630, grey, Unit::Twips},   {990, 630, 990, 930, grey, Unit::Twips},
      {990, 930, 3735, 930, white, Unit::Twips},  {3735, 630, 3735, 930, white, Unit::Twips},
      {19, 77, 246, 77, grey, Unit::Pixels},      {19, 78, 246, 78, white, Unit::Pixels},
  };
  Prompt p;
  std::vector<L> first, again;
  p.fake.At(10, [&] { first = p.Dialog().lines; });
  p.fake.At(20, [&] {
    p.Dialog().Repaint();
    again = p.Dialog().lines;
  });
  p.fake.KeyAt(30, 0x1B, 27);
  p.Show();
  EXPECT_EQ(first, expected);
  EXPECT_EQ(again, expected);
}

}  // namespace
}  // namespace vantera
