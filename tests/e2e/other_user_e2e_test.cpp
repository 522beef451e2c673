// What another local user can do to a show: take the name of the instance lock's
// fallback folder first, or read the show's memory while the prompt holds what is typed.
// The tests run as root and play the other user with setpriv (uid 65534).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

constexpr char kOther[] = "65534";

class OtherUser : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  }
  void TearDown() override {
    if (!squatted_.empty()) std::filesystem::remove_all(squatted_);
    E2eTest::TearDown();
  }

  // Runs a command as the other user to its end: its exit status.
  int AsOther(const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"setpriv", std::string("--reuid=") + kOther, std::string("--regid=") + kOther,
                                     "--clear-groups", "--inh-caps=-all"};
    argv.insert(argv.end(), command.begin(), command.end());
    Process& run = StartProgram("/usr/bin/setpriv", std::vector<std::string>(argv.begin() + 1, argv.end()));
    return run.WaitExit(10s).value_or(-1);
  }

  Product ShowProduct() {
    Product p = MakeProduct("acme");
    InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
    return p;
  }
  std::optional<WindowInfo> FullScreenWindow(Process& p) {
    return WaitForWindow(p, 10s, [&](const WindowInfo& w) {
      return w.width == screen.width && w.height == screen.height;
    });
  }
  bool FullScreen(Process& p) { return FullScreenWindow(p).has_value(); }

  std::string squatted_;
};

// Without $XDG_RUNTIME_DIR the lock goes to the user's own cache folder. A folder the
// other user made first at the old fixed name in /tmp changes nothing: the second show
// still finds the first one's lock and ends at once.
TEST_F(OtherUser, CannotSwitchTheOneInstanceRuleOff) {
  squatted_ = "/tmp/vantera-" + std::to_string(::getuid());
  std::filesystem::remove_all(squatted_);
  ASSERT_EQ(AsOther({"mkdir", "-m", "0777", squatted_}), 0);
  StartOptions noRuntime;
  noRuntime.unsetEnv = {"XDG_RUNTIME_DIR"};
  const Product p = ShowProduct();
  Process& first = Start(p, {"/s"}, noRuntime);
  const auto shown = FullScreenWindow(first);
  ASSERT_TRUE(shown) << first.Output();
  struct stat st {};
  ASSERT_EQ(::lstat((Home() + "/.cache/vantera").c_str(), &st), 0) << "no lock folder in the cache";
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(Home() + "/.cache/vantera/vantera-acme.scr.lock"));
  const size_t mappedBefore = MappedSinceStart().size();
  Process& second = Start(p, {"/s"}, noRuntime);
  EXPECT_EQ(second.WaitExit(5s), 0) << "a second show ran beside the first:\n" << second.Output();
  const auto mapped = MappedSinceStart();
  for (size_t i = mappedBefore; i < mapped.size(); ++i)
    EXPECT_EQ(ClientOf(mapped[i]), ClientOf(shown->id)) << "the second show mapped a window";
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(std::filesystem::is_empty(squatted_)) << "something was put in the other user's folder";
}

// The show keeps its memory to itself from the start: no core file, and another process
// of the same user cannot read it (its /proc entries belong to root), not even while the
// prompt holds typed text.
TEST_F(OtherUser, TheShowsMemoryStaysPrivateWhileThePromptHoldsText) {
  const Product p = ShowProduct();
  WriteSettings(p, {{"password", "Secret1"}, {"backcolor", "800000"}});
  // The show runs as the other user, with a home of that user's own.
  const std::string home = Root() + "/other-home";
  std::filesystem::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
  std::filesystem::permissions(WinDir(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  for (const auto& e : std::filesystem::recursive_directory_iterator(WinDir()))
    std::filesystem::permissions(e.path(),
                                 std::filesystem::perms::others_read |
                                     (e.is_directory() ? std::filesystem::perms::others_exec : std::filesystem::perms::none),
                                 std::filesystem::perm_options::add);
  std::filesystem::permissions(Root() + "/bin", std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  StartOptions asOther;
  asOther.env["HOME"] = home;
  asOther.unsetEnv = {"XDG_RUNTIME_DIR"};
  asOther.env["PULSE_SERVER"] = "unix:/nonexistent";
  Process& show = StartProgram("/usr/bin/setpriv",
                               {std::string("--reuid=") + kOther, std::string("--regid=") + kOther, "--clear-groups",
                                p.exe, "/s"},
                               asOther);
  ASSERT_TRUE(FullScreen(show)) << show.Output();
  const std::string proc = "/proc/" + std::to_string(show.pid());
  EXPECT_NE(ReadFile(proc + "/limits").find("Max core file size        0                    0"), std::string::npos)
      << ReadFile(proc + "/limits");
  // The prompt, with text typed and not yet checked.
  std::optional<WindowInfo> prompt;
  for (int i = 0; i < 12 && !prompt; ++i) {
    MoveTo(i % 2 ? 300 : 360, 300 + 4 * i);
    prompt = WaitForWindow(show, 250ms, [](const WindowInfo& w) { return w.width == 265 && w.height == 138; });
  }
  ASSERT_TRUE(prompt) << show.Output();
  Type("Secret");
  Sleep(200ms);
  struct stat st {};
  ASSERT_EQ(::stat((proc + "/environ").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the show's /proc entries are its user's: it is dumpable";
  EXPECT_NE(AsOther({"head", "-c", "1", proc + "/environ"}), 0) << "the same user read the show's environment";
  // Its real user can still be told from its status (the desktop's watcher does).
  EXPECT_NE(ReadFile(proc + "/status").find("\nUid:\t65534\t"), std::string::npos);
  Key("Escape");
}

}  // namespace
}  // namespace vantera::e2e
