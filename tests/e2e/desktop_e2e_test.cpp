// vantera-desktop as a user meets it: the chooser keeps its choice in system.ini and
// win.ini, and the idle watcher starts the chosen product after the time-out, once per
// idle period, never while a program on the session bus holds it off.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "e2e/desktop_fixture.h"
// After the test framework, whose names Xlib's macros would replace.
#include <X11/Xlib.h>

namespace vantera::e2e {
namespace {

TEST_F(Desktop, StartsTheShowAfterTheTimeOutOncePerIdlePeriod) {
  const std::string product = MarkingProduct();
  Choose(product, 2, /*active=*/false);
  const std::string bus = StartBus();
  ASSERT_FALSE(bus.empty());
  Process& daemon = StartDaemon(bus);
  // One watcher a display: a second one says so and ends.
  Process& second = StartProgram(DesktopBinary(), {"--daemon"}, OnBus(bus));
  EXPECT_EQ(second.WaitExit(5s), 0);
  EXPECT_NE(second.Output().find("already runs"), std::string::npos) << second.Output();
  Sleep(2s);
  EXPECT_EQ(Starts(), 0) << "started while switched off";

  // Switched on while it runs: the files are read afresh, the time-out counts from then.
  Choose(product, 2);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }, 8s)) << daemon.Output();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms) << "started before the time-out";
  EXPECT_EQ(ReadFile(Marks()), "/s\n");

  // The show ended without input: the same idle period starts nothing more.
  Sleep(3500ms);
  EXPECT_EQ(Starts(), 1) << daemon.Output();

  // Input, then the next idle period.
  MoveBy(7, 7);
  const auto input = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 2; }, 6s)) << daemon.Output();
  EXPECT_GE(std::chrono::steady_clock::now() - input, 1900ms) << "started before the time-out after input";
  EXPECT_TRUE(daemon.Running());
  daemon.Signal(SIGTERM);
  EXPECT_EQ(daemon.WaitExit(5s), 0) << daemon.Output();
}

TEST_F(Desktop, AnInhibitHoldsTheShowOffUntilReleasedOrItsHolderEnds) {
  Choose(MarkingProduct(), 2);
  const std::string bus = StartBus();
  ASSERT_FALSE(bus.empty());
  Process& daemon = StartDaemon(bus);
  Process& client = StartClient(bus);

  Sleep(4s);
  EXPECT_EQ(Starts(), 0) << "started while an inhibit was held\n" << daemon.Output();

  // Released by its holder: the idle time counts from the release.
  client.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return client.Output().find("released") != std::string::npos; }, 5s)) << client.Output();
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }, 6s)) << daemon.Output();

  // Held again by a second client; its death ends its inhibit.
  Process& holder = StartClient(bus);
  MoveBy(7, 7);
  Sleep(3500ms);
  EXPECT_EQ(Starts(), 1) << "started while the second inhibit was held\n" << daemon.Output();
  holder.Kill();
  EXPECT_TRUE(WaitUntil([&] { return Starts() == 2; }, 6s)) << daemon.Output();
}

// A show started by hand (another product, on this display) holds the next one off; once
// it has ended without input, the next show waits for the next idle period.
TEST_F(Desktop, AShowThatRunsHoldsTheNextOneOff) {
  Choose(MarkingProduct(), 2);
  const std::string other = WinDir() + "/other.scr";
  WriteFile(other, "#!/bin/sh\nsleep 4\n");
  ::chmod(other.c_str(), 0755);
  Process& show = StartProgram(other, {"/S"});
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  EXPECT_EQ(show.WaitExit(8s), 0);
  Sleep(2500ms);
  EXPECT_EQ(Starts(), 0) << "started over or after another show\n" << daemon.Output();
  MoveBy(7, 7);
  EXPECT_TRUE(WaitUntil([&] { return Starts() == 1; }, 6s)) << daemon.Output();
}

// A product name of a megabyte in system.ini is quoted cut in the watcher's lines.
TEST_F(Desktop, AHugeProductNameIsCutInTheLog) {
  Choose(WinDir() + "/" + std::string(1 << 20, 'x') + ".scr", 1);
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  MoveBy(3, 3);
  ASSERT_TRUE(WaitUntil([&] { return daemon.Output().find("cannot start") != std::string::npos; }, 8s))
      << daemon.Output().substr(0, 2000);
  const std::string out = daemon.Output();
  EXPECT_LT(out.size(), 4000u) << "the name was printed whole";
  EXPECT_NE(out.find("...xxx"), std::string::npos) << out;
  EXPECT_NE(out.find("x.scr starts after 1 s"), std::string::npos) << out;
}

// Outside a desktop of its own, xdg-screensaver holds screen savers off by switching the
// X server's screen saver off ("xset s off") and back on.
TEST_F(Desktop, XdgScreensaverSuspendHoldsTheShowOff) {
  Choose(MarkingProduct(), 2);
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  const std::string window = std::to_string(XDefaultRootWindow(X()));
  Process& suspend = StartProgram("/usr/bin/xdg-screensaver", {"suspend", window}, OnBus(bus));
  ASSERT_EQ(suspend.WaitExit(10s), 0) << suspend.Output();
  Sleep(4s);
  EXPECT_EQ(Starts(), 0) << "started while suspended\n" << daemon.Output();
  Process& resume = StartProgram("/usr/bin/xdg-screensaver", {"resume", window}, OnBus(bus));
  ASSERT_EQ(resume.WaitExit(10s), 0) << resume.Output();
  EXPECT_TRUE(WaitUntil([&] { return Starts() == 1; }, 6s)) << daemon.Output();
}

TEST_F(Desktop, ChooserKeepsTheChoiceAndEveryOtherLine) {
  const Product acme = MakeProduct("acme");
  const std::string exe = WinDir() + "/acme.scr";
  ASSERT_EQ(::symlink(BinaryPath().c_str(), exe.c_str()), 0);
  WriteFile(WinDir() + "/system.ini", "[boot]\r\nshell=progman.exe\r\n");
  WriteFile(WinDir() + "/win.ini", "; mine\r\n[windows]\r\nBeep=yes\r\n");

  // A bus of its own, so that the toolkit starts none for the display.
  Process& chooser = StartProgram(DesktopBinary(), {}, OnBus(StartBus()));
  ASSERT_TRUE(WaitForWindow(chooser, 10s, [](const WindowInfo& w) { return w.title == "Desktop"; }))
      << chooser.Output();
  Sleep(300ms);
  // The list has the focus: the first product after "(None)", then Enter for OK.
  Key("Down");
  Sleep(100ms);
  Key("Return");
  ASSERT_EQ(chooser.WaitExit(5s), 0) << chooser.Output();
  EXPECT_EQ(ReadFile(WinDir() + "/system.ini"), "[boot]\r\nshell=progman.exe\r\nSCRNSAVE.EXE=" + exe + "\r\n");
  EXPECT_EQ(ReadFile(WinDir() + "/win.ini"),
            "; mine\r\n[windows]\r\nBeep=yes\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=120\r\n");
}

// Products made as the README makes them: a link in the Windows directory and a data
// directory titled by the maker's tool.
class Chooser : public Desktop {
 protected:
  std::string LinkedProduct(const std::string& name, const std::string& title) {
    const std::string exe = WinDir() + "/" + name + ".scr";
    EXPECT_EQ(::symlink(BinaryPath().c_str(), exe.c_str()), 0);
    const std::string brand = std::filesystem::path(BinaryPath()).parent_path() / "vantera-brand";
    EXPECT_EQ(RunTool({"WINDIR=" + WinDir(), brand, "--product", name, "--create", "--set", "panelname=" + title}), 0);
    return exe;
  }
  // The chooser on the list, `downs` entries down from "(None)", then `key`.
  Process& PickInChooser(int downs, const std::string& key) {
    Process& chooser = StartProgram(DesktopBinary(), {}, OnBus(StartBus()));
    EXPECT_TRUE(WaitForWindow(chooser, 10s, [](const WindowInfo& w) { return w.title == "Desktop"; }))
        << chooser.Output();
    Sleep(300ms);
    for (int i = 0; i < downs; ++i) {
      Key("Down");
      Sleep(50ms);
    }
    if (key.rfind("alt+", 0) == 0) {
      KeyDown("Alt_L");
      Key(key.substr(4));
      KeyUp("Alt_L");
    } else {
      Key(key);
    }
    return chooser;
  }
  std::string Chosen() {
    const std::string ini = ReadFile(WinDir() + "/system.ini");
    const auto at = ini.find("SCRNSAVE.EXE=");
    return at == std::string::npos ? "" : ini.substr(at + 13, ini.find('\r', at) - at - 13);
  }
};

TEST_F(Chooser, ListsEachProductByItsOwnTitleAndNotTheBareEngine) {
  // By their titles, "Alpha" (z.scr) comes before "Zulu" (a.scr); the program itself
  // (beside the chooser, without a data directory) is not listed at all.
  const std::string zulu = LinkedProduct("a", "Zulu");
  const std::string alpha = LinkedProduct("z", "Alpha");
  Process& first = PickInChooser(1, "Return");
  ASSERT_EQ(first.WaitExit(5s), 0) << first.Output();
  EXPECT_EQ(Chosen(), alpha);
  Process& last = PickInChooser(3, "Return");  // past the end of the list stays on its last entry
  ASSERT_EQ(last.WaitExit(5s), 0) << last.Output();
  EXPECT_EQ(Chosen(), zulu) << "a third entry was listed";
}

TEST_F(Chooser, TestShowsWhyAProductEndedAtOnce) {
  LinkedProduct("noclip", "No Clip");  // a data directory without the clip
  Process& chooser = PickInChooser(1, "alt+t");
  std::optional<WindowInfo> box = WaitForWindow(chooser, 10s, [&](const WindowInfo& w) {
    return w.title == "Desktop" && w.height < 200 && w.width < 600 && w.width != 360;
  });
  std::string titles;
  for (const auto& w : Windows(&chooser)) titles += w.title + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "; ";
  EXPECT_EQ(Windows(&chooser).size(), 2u) << "no message box: " << titles << chooser.Output();
  Sleep(300ms);
  Screenshot("reason");
  // The reason went on to the chooser's standard error as well.
  EXPECT_NE(chooser.Output().find("no clip"), std::string::npos) << chooser.Output();
  Key("Return");  // the box's OK
  Sleep(300ms);
  EXPECT_EQ(Windows(&chooser).size(), 1u) << "the box stayed";
  chooser.Signal(SIGTERM);
  chooser.WaitExit(5s);
}

// ---------------------------------------------------------------- among real peers

// A film in a real player that holds the screen saver off the way players do on X11
// (mpv's --stop-screensaver suspends the server's screen saver) holds the show off too;
// once the player has ended, the show starts.
TEST_F(Desktop, AFilmInMpvHoldsTheShowOff) {
  const std::string clip = PatternClip(160, 120, 1);
  ASSERT_FALSE(clip.empty());
  Choose(MarkingProduct(), 2);
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  StartOptions o = OnBus(bus);
  Process& mpv = StartProgram("/usr/bin/mpv", {"--no-config", "--stop-screensaver=yes", "--loop-file=inf", "--vo=x11",
                                               "--ao=null", "--no-input-default-bindings", "--really-quiet", clip},
                              o);
  Sleep(5s);
  EXPECT_TRUE(mpv.Running()) << mpv.Output();
  EXPECT_EQ(Starts(), 0) << "started over the film\n" << daemon.Output();
  mpv.Kill();
  EXPECT_TRUE(WaitUntil([&] { return Starts() == 1; }, 5s)) << daemon.Output();
}

// "xdg-screensaver activate" (as this desktop's tool does it: "xset s activate") and
// SetActive(true) start the show at once, whatever the time-out.
TEST_F(Desktop, XdgScreensaverActivateStartsTheShowNow) {
  Choose(MarkingProduct(0), 600);
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  Process& activate = StartProgram("/usr/bin/xdg-screensaver", {"activate"}, OnBus(bus));
  ASSERT_EQ(activate.WaitExit(10s), 0) << activate.Output();
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }, 3s)) << daemon.Output();
  Sleep(500ms);  // the marking product has ended
  Process& setActive = StartProgram(VANTERA_BUS_CLIENT, {"activate"}, OnBus(bus));
  ASSERT_EQ(setActive.WaitExit(5s), 0) << setActive.Output();
  EXPECT_NE(setActive.Output().find("answer true"), std::string::npos) << setActive.Output();
  EXPECT_TRUE(WaitUntil([&] { return Starts() == 2; }, 3s)) << daemon.Output();
}

// SetActive(false) ends the real show when it has no password; with a password the show
// stays for its prompt.
TEST_F(Desktop, SetActiveFalseEndsAShowWithoutPassword) {
  const Product acme = MakeProduct("acme");
  InstallFile(acme, SolidClip(0x00ff00), "~~flogo.avi");
  WriteSettings(acme, {{"backcolor", "0000FF"}});
  Choose(acme.exe, 600);
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  auto setActive = [&](bool on) {
    Process& c = StartProgram(VANTERA_BUS_CLIENT, {on ? "activate" : "deactivate"}, OnBus(bus));
    EXPECT_EQ(c.WaitExit(5s), 0) << c.Output();
    return c.Output();
  };
  auto showing = [&] { return ColourDistance(Pixel(2, 2), 0xff0000) <= 8; };

  setActive(true);
  ASSERT_TRUE(WaitUntil(showing, 15s)) << daemon.Output();
  EXPECT_NE(setActive(false).find("answer true"), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] { return ColourDistance(Pixel(2, 2), kDesktopColour) <= 8; }, 3s)) << daemon.Output();

  WriteSettings(acme, {{"backcolor", "0000FF"}, {"password", "secret"}});
  setActive(true);
  ASSERT_TRUE(WaitUntil(showing, 15s)) << daemon.Output();
  EXPECT_NE(setActive(false).find("answer false"), std::string::npos);
  Sleep(1500ms);
  EXPECT_TRUE(showing()) << "a show with a password ended\n" << daemon.Output();
}

// xss-lock runs its locker on the X server's screen saver, as before the watcher came. (This
// xss-lock, without a login manager, aborts once its locker has started: it cannot set the
// session's locked hint. So only the locker's start is looked at.)
TEST_F(Desktop, XssLockKeepsWorkingBesideTheWatcher) {
  Choose(MarkingProduct(), 2);
  const std::string bus = StartBus();
  Process& daemon = StartDaemon(bus);
  const std::string locks = Root() + "/locks.txt";
  Process& locker = StartProgram("/usr/bin/xss-lock", {"--", "/bin/sh", "-c", "echo locked >> '" + locks + "'; exec sleep 30"},
                                 OnBus(bus));
  ASSERT_TRUE(WaitUntil([&] { return Starts() == 1; }, 5s)) << daemon.Output();
  EXPECT_TRUE(WaitUntil([&] { return CountLines(locks) >= 1; }, 3s)) << locker.Output();
}

}  // namespace
}  // namespace vantera::e2e
