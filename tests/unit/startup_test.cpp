// Start-up: the choice of mode, the single-instance rule and the pointer helpers.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "startup/program_start.h"
#include "startup/window_helpers.h"

namespace vantera {
namespace {

// The switch is found anywhere in the text and in either case, and /c wins over /s. Only an empty
// text means Setup by default: a single space gives None, and so does a letter without the slash
// before it.
TEST(ModeFor, CommandTexts) {
  struct Row {
    const char* text;
    Mode mode;
  } rows[] = {
      {"", Mode::Setup},         {"/c", Mode::Setup},       {"/C", Mode::Setup},
      {"/c:1234", Mode::Setup},  {"/s", Mode::Saver},       {"/S", Mode::Saver},
      {"x/sy", Mode::Saver},     {"/s /c", Mode::Setup},    {"/p 1234", Mode::None},
      {"/p", Mode::None},        {" ", Mode::None},         {"s", Mode::None},
      {"/", Mode::None},         {"c/", Mode::None},        {"\xff/S\x01", Mode::Saver},
  };
  for (const auto& row : rows) EXPECT_EQ(ModeFor(row.text), row.mode) << "command text \"" << row.text << '"';
}

// Each command text gets a fresh fake, so no window or logged call carries over from the mode
// before.
TEST(ProgramStart, AnotherInstanceOpensNothingInEveryMode) {
  for (const char* text : {"/s", "/c", ""}) {
    fake::FakePlatform fake;
    fake.anotherInstance = true;
    fake.commandText = text;
    Program program(fake.platform());
    ProgramStart(program);
    EXPECT_EQ(program.mainWindow, nullptr) << text;
    EXPECT_EQ(fake.Calls({"CreateForm", "ShowCursor"}), std::vector<std::string>{}) << text;
  }
}

TEST(ProgramStart, SaverModeHidesThePointerBeforeTheWindowExists) {
  fake::FakePlatform fake;
  fake.commandText = "/s";
  fake.AddFile(fake.DataDir() + "/~~flogo.avi", "RIFF");  // without its clip the saver ends at once
  Program program(fake.platform());
  ProgramStart(program);
  const auto calls = fake.Calls({"CreateForm", "ShowCursor"});
  // Stops the test before the indexing below could run past the end of a short list.
  ASSERT_GE(calls.size(), 2u);
  // The display counter starts at 0, so one hide takes it to -1, and a negative count is what
  // hides the pointer.
  EXPECT_EQ(calls[0], "ShowCursor(0)=-1");
  EXPECT_EQ(calls[1], "CreateForm(frmSaver)");
}

TEST(ProgramStart, UnknownArgumentOpensNothing) {
  fake::FakePlatform fake;
  fake.commandText = "/p 1234";
  Program program(fake.platform());
  ProgramStart(program);
  EXPECT_EQ(program.mainWindow, nullptr);
  // An empty log means that not even a pointer call was made; Run then has nothing to wait for and
  // returns 0.
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(fake.Run(), 0);
}

// ShowPointer repeats until the count is no longer negative: -2, -1, 0. Both helpers make at least
// one call, so a second show still raises the count from 0 to 1.
TEST(PointerHelpers, HideTwiceThenShowOnce) {
  fake::FakePlatform fake;
  HidePointer(fake);
  HidePointer(fake);
  EXPECT_EQ(fake.cursorCount, -2);
  fake.log.clear();
  ShowPointer(fake);
  EXPECT_EQ(fake.log, (std::vector<std::string>{"ShowCursor(1)=-1", "ShowCursor(1)=0"}));
  ShowPointer(fake);
  EXPECT_EQ(fake.cursorCount, 1);
}

// Hiding from 2 takes three calls, 2 to 1 to 0 to -1; from -1 a single call gives -2.
TEST(PointerHelpers, HideFromPositiveEndsAtMinusOne) {
  fake::FakePlatform fake;
  fake.cursorCount = 2;
  HidePointer(fake);
  EXPECT_EQ(fake.cursorCount, -1);
  HidePointer(fake);
  EXPECT_EQ(fake.cursorCount, -2);
}

// The fake's frame adds 8 by 26 pixels to the client size, so the small form lands at (640 - 200)
// / 2 = 220 and (480 - 100) / 2 = 190.
TEST(CenterForm, CentresTheOuterFrameAndKeepsNegativeOffsets) {
  fake::FakePlatform fake;
  fake.screen = {640, 480};
  FormEvents none;
  FormSpec small{.name = "small", .client = {PixelsToTwips(192), PixelsToTwips(74)}};
  auto form = fake.CreateForm(small, none);
  CenterForm(fake, *form);
  // Outer frame 200 x 100 pixels on a 640 x 480 screen.
  EXPECT_EQ(form->OuterBounds().left, PixelsToTwips(220));
  EXPECT_EQ(form->OuterBounds().top, PixelsToTwips(190));

  // The outer frame is 1000 by 600, larger than the screen: (640 - 1000) / 2 = -180 and (480 -
  // 600) / 2 = -60. Clamping these to 0 would push the form off centre.
  FormSpec huge{.name = "huge", .client = {PixelsToTwips(992), PixelsToTwips(574)}};
  auto big = fake.CreateForm(huge, none);
  CenterForm(fake, *big);
  EXPECT_EQ(big->OuterBounds().left, PixelsToTwips(-180));
  EXPECT_EQ(big->OuterBounds().top, PixelsToTwips(-60));
}

TEST(PinOnTop, TopmostFirstThenSystemModal) {
  fake::FakePlatform fake;
  FormEvents none;
  FormSpec design{.name = "frmX"};
  auto form = fake.CreateForm(design, none);
  // Creating the form is logged too, so the log is emptied to let the exact comparison cover
  // PinOnTop alone.
  fake.log.clear();
  PinOnTop(fake, *form);
  EXPECT_EQ(fake.log, (std::vector<std::string>{"SetWindowPos(frmX,TOPMOST)", "SetSysModalWindow(frmX)"}));
}

}  // namespace
}  // namespace vantera
