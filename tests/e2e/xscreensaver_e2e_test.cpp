// A product in the list of the real xscreensaver (the daemon and its settings program),
// set up as the README tells a user: the line `"Acme" .../acme.scr -root` in
// ~/.xscreensaver. xscreensaver runs it as "acme.scr --root" in a window of its own on
// every X screen (XSCREENSAVER_WINDOW), and the settings program's preview as
// "acme.scr --root --window-id 0x...".
//
// xscreensaver refuses to run programs as root, so as root the tests run it (and so the
// show) as an unprivileged user with a home of its own; otherwise as the user running
// the tests.
#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kNavy = 0x000080;  // "backcolor" 800000

class XScreenSaver : public E2eTest {
 protected:
  XScreenSaver() { screen = {640, 480, 24}; }

  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(::access("/usr/bin/xscreensaver", X_OK), 0) << "xscreensaver is not installed (scripts/debian-packages)";
    saverHome_ = Root() + "/saver-home";
    saverRuntime_ = Root() + "/saver-runtime";
    ::mkdir(saverHome_.c_str(), 0755);
    ::mkdir(saverRuntime_.c_str(), 0700);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      uid_ = nobody ? nobody->pw_uid : 65534;
      gid_ = nobody ? nobody->pw_gid : 65534;
      // The user reaches the product and its data directory, and owns its home.
      ::chmod(Root().c_str(), 0755);
      ASSERT_EQ(::chown(saverHome_.c_str(), uid_, gid_), 0);
      ASSERT_EQ(::chown(saverRuntime_.c_str(), uid_, gid_), 0);
    }
    product_ = MakeProduct("acme");
    InstallFile(product_, SolidClip(kGreen, 80, 60), "~~flogo.avi");
    WriteSettings(product_, {{"backcolor", "800000"}});
    // The README's line, and settings that keep the daemon from locking or fading.
    WriteFile(saverHome_ + "/.xscreensaver",
              "mode: one\nselected: 0\nlock: False\ntimeout: 0:30:00\ncycle: 0:30:00\nfade: False\n"
              "unfade: False\nsplash: False\ndpmsEnabled: False\n"
              "programs: \"Acme\" " + product_.exe + " -root \\n\n");
    if (uid_) {
      ASSERT_EQ(::chown((saverHome_ + "/.xscreensaver").c_str(), uid_, gid_), 0);
    }
  }

  // Starts `program` of xscreensaver's as its user, in its home.
  Process& StartAsUser(const std::vector<std::string>& argv) {
    StartOptions opts;
    opts.env = {{"HOME", saverHome_}, {"XDG_RUNTIME_DIR", saverRuntime_}, {"NO_AT_BRIDGE", "1"}};
    if (!uid_) return StartProgram("/usr/bin/" + argv[0], {argv.begin() + 1, argv.end()}, opts);
    std::vector<std::string> args = {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                     "--clear-groups", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    return StartProgram("/usr/bin/setpriv", args, opts);
  }

  Process& StartDaemon() {
    Process& daemon = StartAsUser({"xscreensaver", "-no-splash", "-verbose"});
    EXPECT_TRUE(WaitUntil([&] { return Command("-time") == 0; }, 10s, 100ms)) << daemon.Output();
    return daemon;
  }

  int Command(const std::string& what) { return RunTool({"xscreensaver-command", what}); }

  // The processes of the product (the show and its video process): those with this
  // test's Windows directory that are not xscreensaver's own.
  std::vector<pid_t> ShowProcesses() {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const std::string mark = "WINDIR=" + WinDir();
    while (const dirent* e = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      const std::string base = "/proc/" + std::to_string(pid);
      const std::string comm = ReadFile(base + "/comm");
      if (comm.empty() || comm.rfind("xscreensaver", 0) == 0 || comm.rfind("setpriv", 0) == 0) continue;
      const std::string env = ReadFile(base + "/environ");
      if (env.find(mark + '\0') != std::string::npos && ReadFile(base + "/stat").find(") Z") == std::string::npos)
        found.push_back(pid);
    }
    ::closedir(proc);
    return found;
  }

  // The lines of the daemon's log that tell of the product's program.
  static std::vector<std::string> LinesAbout(const Process& daemon, const std::string& part,
                                             const std::string& exe) {
    std::vector<std::string> out;
    std::istringstream in(daemon.Output());
    for (std::string line; std::getline(in, line);)
      if (line.find(part) != std::string::npos && line.find(exe) != std::string::npos) out.push_back(line);
    return out;
  }
  int Starts(const Process& daemon) { return static_cast<int>(LinesAbout(daemon, "forked \"", product_.exe).size()); }
  std::string AbnormalEnds(const Process& daemon) {
    std::string out;
    for (const char* what : {"abnormally", "crashed", "terminated with signal", "unexpectedly"})
      for (const auto& line : LinesAbout(daemon, what, product_.exe)) out += line + "\n";
    return out;
  }

  // X screen `n` shows the show: the background colour around the clip.
  bool ShowsTheShow(int n) {
    return WaitUntil([&] {
      const Image img = GrabXScreen(n);
      return !img.pixels.empty() && ColourDistance(img.at(2, 2), kNavy) <= 2 &&
             ColourDistance(img.at(img.width - 3, img.height - 3), kNavy) <= 2 && img.FindColour(kGreen, 40);
    }, 10s, 100ms);
  }

  // Activates the daemon, sees the show on every screen, once each, deactivates it, and
  // sees every process of the product gone.
  void ActivateAndDeactivate(int screens) {
    Process& daemon = StartDaemon();
    ASSERT_EQ(Command("-activate"), 0) << daemon.Output();
    for (int n = 0; n < screens; ++n)
      EXPECT_TRUE(ShowsTheShow(n)) << "X screen " << n << " shows no show:\n" << daemon.Output();
    // A program that ends is started again at once: a second look finds more starts.
    Sleep(1500ms);
    EXPECT_EQ(Starts(daemon), screens) << daemon.Output();
    EXPECT_EQ(AbnormalEnds(daemon), "");
    EXPECT_EQ(ShowProcesses().size(), static_cast<size_t>(2 * screens)) << "a show and its video process per screen";
    ASSERT_EQ(Command("-deactivate"), 0) << daemon.Output();
    EXPECT_TRUE(WaitUntil([&] { return ShowProcesses().empty(); }, 5s, 50ms))
        << ShowProcesses().size() << " processes of the product outlived the show:\n" << daemon.Output();
    EXPECT_EQ(AbnormalEnds(daemon), "");
    EXPECT_TRUE(daemon.Running()) << daemon.Output();
  }

  std::string saverHome_, saverRuntime_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  Product product_;
};

TEST_F(XScreenSaver, ActivateShowsTheProductOnceAndDeactivateEndsIt) { ActivateAndDeactivate(1); }

class XScreenSaverTwoScreens : public XScreenSaver {
 protected:
  XScreenSaverTwoScreens() { xScreens = 2; }
};

// One show per X screen, each in its own window, neither held back by the other.
TEST_F(XScreenSaverTwoScreens, BothScreensShowTheProduct) { ActivateAndDeactivate(2); }

class XScreenSaverSettings : public XScreenSaver {
 protected:
  XScreenSaverSettings() { screen = {1024, 768, 24}; }
};

// The settings program previews the product in a window of its own; the full-screen run
// starts beside it, and each ends on its own.
TEST_F(XScreenSaverSettings, PreviewAndFullScreenRunSideBySide) {
  Process& daemon = StartDaemon();
  Process& settings = StartAsUser({"xscreensaver-settings"});
  // The preview: the show's colour inside the settings window, away from the corners.
  ASSERT_TRUE(WaitUntil([&] {
    const Image img = GrabScreen();
    const auto box = img.FindColour(kNavy, 2);
    return box && box->left > 0 && box->right - box->left < img.width && img.FindColour(kGreen, 40);
  }, 15s, 100ms)) << "no preview:\n" << settings.Output();
  const auto preview = ShowProcesses();
  ASSERT_FALSE(preview.empty());
  ASSERT_EQ(Command("-activate"), 0) << daemon.Output();
  EXPECT_TRUE(ShowsTheShow(0)) << daemon.Output();
  Sleep(1500ms);
  EXPECT_EQ(Starts(daemon), 1) << daemon.Output();
  EXPECT_EQ(AbnormalEnds(daemon), "");
  ASSERT_EQ(Command("-deactivate"), 0) << daemon.Output();
  // The preview goes on; the full-screen run is gone.
  EXPECT_TRUE(WaitUntil([&] { return ShowProcesses() == preview; }, 5s, 50ms)) << daemon.Output();
  // Closing the settings program takes its preview's window, and the preview with it.
  settings.Signal(SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return ShowProcesses().empty(); }, 5s, 50ms)) << settings.Output();
}

}  // namespace
}  // namespace vantera::e2e
