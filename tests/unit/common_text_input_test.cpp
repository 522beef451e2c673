// Form11, the text question of the password change.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "password/common.h"
#include "settings/password.h"

namespace vantera {
namespace {

struct TextInputFixture : ::testing::Test {
  fake::FakePlatform fake;
  Program program{fake.platform()};
  std::string shown;      // what the text box showed just before the answer key
  std::string question;   // Label2 while open
  std::string helpWhileOpen;

  TextInputFixture() { program.dataDir = "/win/vantera"; }

  // Shows Form11 in `mode`; once open, types `text` and presses the key with that code.
  void Ask(int mode, std::string text, int key) {
    program.inputMode = static_cast<std::int16_t>(mode);
    fake.At(fake.Now() + 3, [this, text, key] {
      fake::FakeForm& f = fake.Open("Form11");
      question = f["Label2"].Text();
      helpWhileOpen = fake.helpFile;
      fake.Type(text);
      shown = f.Ctl("Text1").Displayed();
      if (key) fake.PressKey(key == 13 ? 0x0D : 0x1B, key);
    });
    ShowTextInput(program);
  }
};

TEST_F(TextInputFixture, ModesAskTheirQuestionAndMaskOnlyTheCurrentPassword) {
  Ask(2, "ab c", 13);
  EXPECT_EQ(question, "Please enter the current screen saver password:");
  EXPECT_EQ(shown, "\u00D7\u00D7\u00D7\u00D7");
  EXPECT_EQ(program.enteredPassword, "ab c");

  // A new-password question after a current-password one shows the text as typed.
  program.passwordValue = "old";
  Ask(1, " new pw ", 13);
  EXPECT_EQ(question, "Please enter the new passsword.  Leave blank for no password:");
  EXPECT_EQ(shown, " new pw ");
  EXPECT_TRUE(IsHashedPasswordValue(program.passwordValue));
  EXPECT_TRUE(PasswordMatches(" new pw ", program.passwordValue));
  EXPECT_FALSE(PasswordMatches("new pw", program.passwordValue));
  EXPECT_EQ(program.inputCancelled, 0);
}

TEST_F(TextInputFixture, EmptyNewPasswordRemovesThePassword) {
  program.passwordValue = MakePasswordValue("old");
  Ask(1, "", 13);
  EXPECT_EQ(program.passwordValue, "");
}

TEST_F(TextInputFixture, EscapeCancelsWithoutWritingAnyText) {
  for (int mode : {1, 2}) {
    program.passwordValue = "keep";
    program.enteredPassword = "before";
    program.inputCancelled = 0;
    Ask(mode, "typed", 27);
    EXPECT_EQ(program.inputCancelled, 1) << "mode " << mode;
    EXPECT_EQ(program.passwordValue, "keep") << "mode " << mode;
    EXPECT_EQ(program.enteredPassword, "before") << "mode " << mode;
  }
}

TEST_F(TextInputFixture, ButtonsActLikeEnterAndEscape) {
  program.inputMode = 2;
  fake.At(3, [this] {
    fake.Type("pw");
    fake.Click("Form11", "cmdOK");
  });
  ShowTextInput(program);
  EXPECT_EQ(program.enteredPassword, "pw");
  EXPECT_EQ(program.inputCancelled, 0);

  fake.At(fake.Now() + 3, [this] {
    fake.Type("zz");
    fake.Click("Form11", "cmdCancel");
  });
  ShowTextInput(program);
  EXPECT_EQ(program.enteredPassword, "pw");
  EXPECT_EQ(program.inputCancelled, 1);
}

TEST_F(TextInputFixture, WindowManagerCloseCountsAsCancel) {
  program.inputMode = 2;
  program.enteredPassword = "before";
  fake.At(3, [this] {
    fake.Type("x");
    fake::FakeForm& f = fake.Open("Form11");
    f.events.CloseCommand();
  });
  ShowTextInput(program);
  EXPECT_EQ(program.inputCancelled, 1);
  EXPECT_EQ(program.enteredPassword, "before");
}

TEST_F(TextInputFixture, OpensCentredWithHelpRegisteredAndLeavesThePointerBusy) {
  Ask(2, "x", 13);
  EXPECT_EQ(helpWhileOpen, "/win/vantera/sshelp.hlp");
  EXPECT_EQ(fake.helpFile, "");
  // Busy while it opens, default once it is open, busy again after OK for the caller.
  EXPECT_EQ(fake.Calls({"Busy", "SetHelpFile", "MoveTo", "Show", "Close"}),
            (std::vector<std::string>{"Busy(1)", "SetHelpFile(/win/vantera/sshelp.hlp)",
                                      // 9600 x 7200 twips screen, 4575 x 2565 twips frame: 2512.5 rounds to 2513.
                                      "MoveTo(Form11,2513,2318)", "Busy(0)", "ShowModal(Form11)",
                                      "Show(Form11)", "Busy(1)", "Close(Form11)",
                                      "SetHelpFile()"}));
}

TEST_F(TextInputFixture, EveryPaintDrawsTheSunkenBoxAndTheSeparator) {
  program.inputMode = 1;
  std::vector<std::vector<fake::DrawnLine>> paints;
  fake.At(5, [&] {
    fake::FakeForm& f = fake.Open("Form11");
    paints.push_back(f.lines);
    f.Repaint();
    paints.push_back(f.lines);
    fake.PressKey(0x1B, 27);
  });
  ShowTextInput(program);
  const Colour grey = colours::kShadow, white = colours::kHighlight;
  // Text1 at (1080, 705) sized 3135 x 285 twips; cmdOK's top 1440 twips = 96 pixels;
  // margin Image1 at 240 twips = 16 pixels; client width 297 pixels.
  const std::vector<fake::DrawnLine> expected = {
      {1065, 690, 4215, 690, grey, Unit::Twips},   {1065, 690, 1065, 990, grey, Unit::Twips},
      {1065, 990, 4215, 990, white, Unit::Twips},  {4215, 690, 4215, 990, white, Unit::Twips},
      {16, 81, 281, 81, grey, Unit::Pixels},       {16, 82, 281, 82, white, Unit::Pixels},
  };
  ASSERT_EQ(paints.size(), 2u);
  EXPECT_EQ(paints[0], expected);
  EXPECT_EQ(paints[1], expected);
}

}  // namespace
}  // namespace vantera
