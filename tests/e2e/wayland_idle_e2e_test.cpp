// vantera-desktop's idle watcher in Wayland sessions, against the real compositors run
// headless: sway (its idle notifications, typing through a virtual keyboard into a
// terminal, a film player holding an idle inhibitor), KDE's kwin (ext_idle_notifier_v1)
// and GNOME's mutter (its idle monitor on the session bus). Each starts the chosen
// product after a 3 s time-out, not while held off, and again after the next one.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "e2e/desktop_fixture.h"

namespace vantera::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUser = 65534;  // sway refuses root: it runs as nobody
constexpr int kTimeOut = 3;
// How late a start may come after its time-out on a loaded machine.
constexpr double kLateS = 2.5;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class WaylandIdle : public Desktop {
 protected:
  // A runtime folder for the compositor, its owner `uid`.
  std::string MakeRuntime(const std::string& name, int uid) {
    const std::string dir = Root() + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    if (uid != 0) {
      // The compositor's user reaches it through the test's folder, which it may only cross.
      ::chmod(Root().c_str(), 0711);
      EXPECT_EQ(::chown(dir.c_str(), uid, uid), 0);
    }
    runtime_ = dir;
    return dir;
  }
  // Waits for the compositor's socket in the runtime folder.
  bool WaitForSocket(Process& compositor, const std::string& name) {
    display_ = name;
    return WaitUntil([&] { return compositor.Running() && FileExists(runtime_ + "/" + name); }, 10s);
  }
  // A program of the Wayland session: no X display. The compositor's socket is named by
  // its full path, so that each program keeps the test's own runtime folder (its locks).
  StartOptions Session(const std::string& bus = "") const {
    StartOptions o;
    o.env["WAYLAND_DISPLAY"] = runtime_ + "/" + display_;
    if (!bus.empty()) o.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    o.unsetEnv = {"DISPLAY", "QT_QPA_PLATFORM"};
    return o;
  }
  Process& StartSway() {
    const std::string run = MakeRuntime("sway-run", kUser);
    const std::string config = run + "/sway.conf";
    WriteFile(config, "xwayland disable\n");
    EXPECT_EQ(::chown(config.c_str(), kUser, kUser), 0);
    StartOptions o;
    o.env = {{"XDG_RUNTIME_DIR", run}, {"HOME", run}, {"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"},
             {"WLR_LIBINPUT_NO_DEVICES", "1"}};
    o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    Process& sway = StartProgram("/usr/bin/setpriv",
                                 {"--reuid", std::to_string(kUser), "--regid", std::to_string(kUser), "--clear-groups",
                                  "/usr/bin/sway", "-c", config},
                                 o);
    EXPECT_TRUE(WaitForSocket(sway, "wayland-1")) << sway.Output();
    return sway;
  }
  static bool Installed(const char* tool) { return ::access(tool, X_OK) == 0; }
  // The daemon in the session; the time its service was ready.
  Process& StartWatcher(const std::string& bus, Clock::time_point* ready = nullptr) {
    Process& daemon = StartDaemon(bus, Session());
    if (ready) *ready = Clock::now();
    return daemon;
  }
  // The start that `n` marks the product's n-th start; seconds since `since` then.
  double WaitForStart(int n, Clock::time_point since, Ms timeout = 8s) {
    if (!WaitUntil([&] { return Starts() >= n; }, timeout)) return -1;
    return SecondsSince(since);
  }

  // The first start one time-out after `since`; input (a program's SimulateUserActivity)
  // a second later; the next start one time-out after that.
  void ExpectStartsAfterTheTimeOutAndAgain(Process& daemon, const std::string& bus, Clock::time_point since,
                                           const char* compositor) {
    const double first = WaitForStart(1, since);
    EXPECT_GE(first, kTimeOut - 0.2) << daemon.Output();
    EXPECT_LE(first, kTimeOut + kLateS) << daemon.Output();
    std::cerr << compositor << ": first start " << first << " s after the time-out began\n";
    Sleep(1s);
    Process& simulate = StartProgram(VANTERA_BUS_CLIENT, {"simulate"}, OnBus(bus));
    ASSERT_EQ(simulate.WaitExit(5s), 0) << simulate.Output();
    const double again = WaitForStart(2, Clock::now());
    EXPECT_GE(again, kTimeOut - 0.2) << daemon.Output();
    EXPECT_LE(again, kTimeOut + kLateS) << daemon.Output();
  }

  Process& StartMutter(const std::string& bus) {
    const std::string run = MakeRuntime("gnome-run", 0);
    StartOptions o = Session(bus);
    o.env["HOME"] = Home();
    o.env.erase("WAYLAND_DISPLAY");
    o.env["XDG_RUNTIME_DIR"] = run;
    return StartProgram("/usr/bin/mutter", {"--headless", "--wayland", "--no-x11", "--virtual-monitor", "640x480",
                                            "--wayland-display", "wayland-gnome"},
                        o);
  }

  // mutter and the watcher on it; the product chosen once the watcher listens to GNOME's
  // idle monitor, so that the time-out counts from the choice.
  Process& StartWatcherUnderMutter(const std::string& bus) {
    Process& mutter = StartMutter(bus);
    EXPECT_TRUE(WaitForSocket(mutter, "wayland-gnome")) << mutter.Output();
    // mutter names its idle monitor on the bus a moment after its socket is there.
    EXPECT_TRUE(WaitUntil([&] {
      Process& ask = StartProgram("/usr/bin/dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                                         "string:org.gnome.Mutter.IdleMonitor"},
                                  OnBus(bus));
      return ask.WaitExit(5s) == 0 && ask.Output().find("boolean true") != std::string::npos;
    }, 15s, 100ms)) << mutter.Output();
    Choose(MarkingProduct(0), kTimeOut, /*active=*/false);
    Process& daemon = StartWatcher(bus);
    EXPECT_TRUE(WaitUntil([&] { return daemon.Output().find("Mutter.IdleMonitor") != std::string::npos; }, 5s))
        << daemon.Output();
    Choose(MarkingProduct(0), kTimeOut);
    return daemon;
  }

  std::string runtime_, display_;
};

// sway 1.7: org_kde_kwin_idle. Typing every second for 10 s into a terminal holds the
// show off; it starts one time-out after the last key.
TEST_F(WaylandIdle, SwayStartsAfterTheTimeOutNotWhileTheUserTypes) {
  if (!Installed("/usr/bin/sway") || ::geteuid() != 0) {
    GTEST_SKIP() << "sway is not installed, or the test is not root (sway runs as another user)";
  }
  StartSway();
  const std::string bus = StartBus();
  Choose(MarkingProduct(0), kTimeOut);
  Clock::time_point ready;
  Process& daemon = StartWatcher(bus, &ready);
  const double first = WaitForStart(1, ready);
  EXPECT_GE(first, kTimeOut - 0.2) << daemon.Output();
  EXPECT_LE(first, kTimeOut + kLateS) << daemon.Output();
  std::cerr << "sway: first start " << first << " s after the watcher was ready\n";

  const std::string typed = Root() + "/typed.txt";
  StartProgram("/usr/bin/foot", {"sh", "-c", "stty raw -echo; cat > '" + typed + "'"}, Session());
  Sleep(1s);
  // One virtual keyboard for the whole typing (a new one costs a client its first keys):
  // a key every second for 10 s.
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) {
    if (i) keys.insert(keys.end(), {"-s", "1000"});
    keys.push_back("x");
  }
  Process& typing = StartProgram("/usr/bin/wtype", keys, Session());
  EXPECT_EQ(typing.WaitExit(15s), 0) << typing.Output();
  const auto lastKey = Clock::now();
  EXPECT_EQ(Starts(), 1) << "started while the user typed\n" << daemon.Output();
  EXPECT_GE(ReadFile(typed).size(), 5u) << "the keys did not reach the terminal";
  const double again = WaitForStart(2, lastKey);
  EXPECT_GE(again, kTimeOut - 0.2) << daemon.Output();
  EXPECT_LE(again, kTimeOut + kLateS) << daemon.Output();
}

// A film player on Wayland holds an idle inhibitor (zwp_idle_inhibit_manager_v1) for
// its window: no show while it plays; one time-out after it ends, the show.
TEST_F(WaylandIdle, SwayHoldsTheShowOffWhileAnIdleInhibitorIsHeld) {
  if (!Installed("/usr/bin/sway") || ::geteuid() != 0) {
    GTEST_SKIP() << "sway is not installed, or the test is not root (sway runs as another user)";
  }
  const std::string clip = PatternClip(160, 120, 1);
  ASSERT_FALSE(clip.empty());
  StartSway();
  const std::string bus = StartBus();
  Choose(MarkingProduct(0), kTimeOut);
  Process& mpv = StartProgram("/usr/bin/mpv", {"--no-config", "--stop-screensaver=yes", "--loop-file=inf",
                                               "--vo=wlshm", "--ao=null", "--really-quiet", clip},
                              Session());
  Sleep(1s);
  Process& daemon = StartWatcher(bus);
  Sleep(std::chrono::seconds(kTimeOut + 2));
  EXPECT_TRUE(mpv.Running()) << mpv.Output();
  EXPECT_EQ(Starts(), 0) << "started while an idle inhibitor was held\n" << daemon.Output();
  mpv.Kill();
  const auto ended = Clock::now();
  const double after = WaitForStart(1, ended);
  EXPECT_GE(after, 0) << daemon.Output();
  EXPECT_LE(after, kTimeOut + kLateS) << daemon.Output();
}

// kwin 5.27: ext_idle_notifier_v1. It offers no virtual keyboard, so the input between
// the two idle periods is a program's SimulateUserActivity.
TEST_F(WaylandIdle, KwinStartsAfterTheTimeOutAndAgainAfterTheNext) {
  if (!Installed("/usr/bin/kwin_wayland")) {
    GTEST_SKIP() << "/usr/bin/kwin_wayland is not installed";
  }
  // The installed kwin_wayland carries file capabilities that this sandbox refuses: a
  // copy of it (keeping its name) runs.
  const std::string bin = Root() + "/kwin";
  ::mkdir(bin.c_str(), 0755);
  std::filesystem::copy_file("/usr/bin/kwin_wayland", bin + "/kwin_wayland");
  ::chmod((bin + "/kwin_wayland").c_str(), 0755);
  const std::string bus = StartBus();
  const std::string run = MakeRuntime("kde-run", 0);
  StartOptions o = Session(bus);
  o.env["KWIN_COMPOSE"] = "Q";
  o.env["HOME"] = Home();
  o.env.erase("WAYLAND_DISPLAY");
  o.env["XDG_RUNTIME_DIR"] = run;
  Process& kwin = StartProgram(bin + "/kwin_wayland", {"--virtual", "--socket", "wayland-kde", "--no-lockscreen",
                                                       "--no-global-shortcuts", "--no-kactivities", "--width", "640",
                                                       "--height", "480"},
                               o);
  ASSERT_TRUE(WaitForSocket(kwin, "wayland-kde")) << kwin.Output();
  Choose(MarkingProduct(0), kTimeOut);
  Clock::time_point ready;
  Process& daemon = StartWatcher(bus, &ready);
  EXPECT_NE(daemon.Output().find("ext_idle_notifier_v1"), std::string::npos) << daemon.Output();
  ExpectStartsAfterTheTimeOutAndAgain(daemon, bus, ready, "kwin");
}

// mutter 43 headless, Wayland only: GNOME's idle monitor on its session bus. A new
// choice counts from the moment it is made; SimulateUserActivity is the input between
// the two idle periods (the headless compositor has no input device).
TEST_F(WaylandIdle, MutterStartsAfterTheTimeOutAndAgainAfterTheNext) {
  if (!Installed("/usr/bin/mutter")) {
    GTEST_SKIP() << "/usr/bin/mutter is not installed";
  }
  const std::string bus = StartBus();
  Process& daemon = StartWatcherUnderMutter(bus);
  ExpectStartsAfterTheTimeOutAndAgain(daemon, bus, Clock::now(), "mutter");
}

// The chooser opens in a Wayland session without X (through Qt's Wayland platform): its
// dialog's grey face stands in the middle of the output.
TEST_F(WaylandIdle, TheChooserOpensWithoutX) {
  if (!Installed("/usr/bin/sway") || !Installed("/usr/bin/grim") || ::geteuid() != 0) {
    GTEST_SKIP() << "sway or grim is not installed, or the test is not root (sway runs as another user)";
  }
  StartSway();
  Process& chooser = StartProgram(DesktopBinary(), {}, Session(StartBus()));
  const std::string shot = Root() + "/shot.ppm";
  auto centre = [&]() -> std::uint32_t {
    Process& grim = StartProgram("/usr/bin/grim", {"-t", "ppm", shot}, Session());
    if (grim.WaitExit(5s) != 0) return 0;
    // P6 WIDTH HEIGHT 255, then RGB bytes.
    const std::string ppm = ReadFile(shot);
    int w = 0, h = 0, max = 0, at = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &at) != 3 || w <= 0 || h <= 0) return 0;
    const std::size_t p = static_cast<std::size_t>(at + 1) + (static_cast<std::size_t>(h / 2) * w + w / 2) * 3;
    if (p + 2 >= ppm.size()) return 0;
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(ppm[i])); };
    return byte(p) << 16 | byte(p + 1) << 8 | byte(p + 2);
  };
  EXPECT_TRUE(WaitUntil([&] { return ColourDistance(centre(), 0xc0c0c0) <= 8; }, 8s, 200ms))
      << HexRgb(centre()) << "\n" << chooser.Output();
  EXPECT_TRUE(chooser.Running()) << chooser.Output();
}

// GNOME keeps the programs' inhibits in its session manager: while it says idle is
// inhibited (here a stand-in that says so while a file exists) no show starts; one
// time-out after the inhibit has ended, the show.
TEST_F(WaylandIdle, MutterHoldsTheShowOffWhileTheSessionManagerInhibitsIdle) {
  if (!Installed("/usr/bin/mutter")) {
    GTEST_SKIP() << "/usr/bin/mutter is not installed";
  }
  const std::string bus = StartBus();
  const std::string flag = Root() + "/inhibited";
  WriteFile(flag, "");
  Process& manager = StartProgram(VANTERA_SESSION_MANAGER, {flag}, OnBus(bus));
  ASSERT_TRUE(WaitUntil([&] { return manager.Output().find("ready") != std::string::npos; }, 5s)) << manager.Output();
  Process& daemon = StartWatcherUnderMutter(bus);
  Sleep(std::chrono::seconds(kTimeOut + 2));
  EXPECT_EQ(Starts(), 0) << "started while idle was inhibited\n" << daemon.Output();
  ASSERT_EQ(::unlink(flag.c_str()), 0);
  const double after = WaitForStart(1, Clock::now(), 10s);
  EXPECT_GE(after, kTimeOut - 0.2) << daemon.Output();
  EXPECT_LE(after, kTimeOut + 2 + kLateS) << "the end of the inhibit is seen within 2 s\n" << daemon.Output();
}

// A Wayland session whose compositor offers none of the idle sources and no X display:
// one clear line, and the watcher ends.
TEST_F(WaylandIdle, ACompositorWithoutIdleNotificationsIsSaidClearly) {
  MakeRuntime("none-run", 0);
  display_ = "wayland-nobody";
  StartOptions o = Session();
  o.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + Root() + "/no-bus";
  Process& daemon = StartProgram(DesktopBinary(), {"--daemon"}, o);
  EXPECT_EQ(daemon.WaitExit(5s), 1);
  const std::string out = daemon.Output();
  EXPECT_NE(out.find("cannot reach the Wayland compositor"), std::string::npos) << out;
  EXPECT_NE(out.find("nothing starts when the user is idle\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << "the choice and one line for the session\n" << out;
}

}  // namespace
}  // namespace vantera::e2e
