// The real setup dialog under its own X server: the first OK creates the settings file,
// Escape in a check box writes nothing, a second start leaves the open dialog alone, and
// a password set in the dialog is asked for by the next show.
#include <sys/stat.h>

#include <string>

#include "e2e/setup_dialog.h"

namespace vantera::e2e {
namespace {

constexpr char kEightKeys[] =
    "[settings]\r\nmousemove=0\r\ncdaudio=no\r\nmute=no\r\nfloatspeed=1\r\nplayspeed=10\r\n"
    "playsize=10\r\nbackcolor=0\r\npassword=\r\n";

using SetupDialog = SetupDialogTest;

TEST_F(SetupDialog, FirstEnterOnOkCreatesTheEightKeys) {
  const Product p = MakeProduct("acme");
  Process* run = nullptr;
  ASSERT_TRUE(OpenDialog(run, p)) << run->Output();
  EXPECT_FALSE(FileExists(p.SettingsPath()));
  Key("Return");
  ASSERT_EQ(run->WaitExit(10s), 0) << run->Output();
  EXPECT_EQ(ReadSettings(p), kEightKeys);
  // It holds the password hash: the new file is the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(p.SettingsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(SetupDialog, EscapeInTheMouseBoxWritesNothing) {
  const Product p = MakeProduct("acme");
  const std::string before = "[settings]\r\nmute=yes\r\nplayspeed=9\r\n";
  WriteSettingsText(p, before);
  Process* run = nullptr;
  ASSERT_TRUE(OpenDialog(run, p)) << run->Output();
  // From cmdOK: the three sliders, the colour button, then chkMMove.
  for (int i = 0; i < 5; ++i) {
    Key("Tab");
    Sleep(50ms);
  }
  Key("space");  // tick it: still nothing is written
  Sleep(100ms);
  Key("Escape");
  ASSERT_EQ(run->WaitExit(10s), 0) << run->Output();
  EXPECT_EQ(ReadSettings(p), before);
}

TEST_F(SetupDialog, SecondStartEndsAtOnceAndLeavesTheDialogOpen) {
  const Product p = MakeProduct("acme");
  Process* run = nullptr;
  ASSERT_TRUE(OpenDialog(run, p)) << run->Output();
  Process& again = Start(p, {"/c"});
  EXPECT_EQ(again.WaitExit(3s), 0) << again.Output();
  EXPECT_TRUE(run->Running());
  EXPECT_EQ(Windows(&again).size(), 0u);
  Key("Return");
  EXPECT_EQ(run->WaitExit(10s), 0) << run->Output();
}

TEST_F(SetupDialog, PasswordSetInTheDialogIsAskedForByTheShow) {
  const Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(0x0000ff), "~~flogo.avi");
  Process* run = nullptr;
  const auto w = OpenDialog(run, p);
  ASSERT_TRUE(w) << run->Output();
  // cmdPassword lies at (40, 318) pixels in the client area, 111 x 25 pixels; with no
  // window manager the window has no frame.
  MoveTo(w->x + 95, w->y + 330);
  Sleep(100ms);
  Click();
  const auto question = WaitForWindow(*run, 5s, [](const WindowInfo& q) { return q.height < 200; });
  ASSERT_TRUE(question) << "no password question:\n" << run->Output();
  MoveTo(question->x + question->width / 2, question->y + 10);
  Sleep(200ms);
  Type("Pw 1");
  Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return Windows(run).size() == 1; }, 5s));
  MoveTo(w->x + w->width / 2, w->y + 8);
  Sleep(200ms);
  Key("Return");  // the focus is back on OK
  ASSERT_EQ(run->WaitExit(10s), 0) << run->Output();
  const std::string settings = ReadSettings(p);
  EXPECT_NE(settings.find("password=$argon2id$"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("Pw 1"), std::string::npos) << "the password is stored in the clear";

  Process& show = Start(p, {"/s"});
  ASSERT_TRUE(WaitForWindow(show, 10s, [&](const WindowInfo& s) { return s.width == screen.width; }))
      << show.Output();
  // A key the show gets before it runs is not one that ends it: under load the show may
  // still be loading after the window maps, so press again until the prompt comes.
  std::optional<WindowInfo> prompt;
  for (int tries = 0; tries < 5 && !prompt; ++tries) {
    Sleep(300ms);
    Key("a");
    prompt = WaitForWindow(show, 2s, [&](const WindowInfo& s) { return s.width < 400; });
  }
  ASSERT_TRUE(prompt) << "the show asked for no password:\n" << show.Output();
  EXPECT_TRUE(show.Running());
  Sleep(500ms);  // the prompt takes the keyboard once it is pinned
  Type("Pw 1");
  Key("Return");
  EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
