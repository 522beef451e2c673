// While the X server's own screen saver covers the screen, the show does no work for a
// picture nobody sees: its processes barely run and barely wake. Input still ends the
// show, and the picture is back at once when the screen saver goes off.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "platform/mci_sound.h"

namespace vantera::e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
constexpr int kTolerance = 40;

class UnseenShow : public E2eTest {
 protected:
  UnseenShow() { screen = {640, 480, 24}; }

  Process& StartFloatingShow(bool withSound = false) {
    Product p = MakeProduct("acme");
    InstallFile(p, withSound ? SolidClip(kGreen, 160, 120, 4, true) : PatternClipInGreen(), "~~flogo.avi");
    WriteSettings(p, {{"backcolor", "800000"}, {"floatspeed", "2"}});
    Process& show = Start(p, {"/s"});
    EXPECT_TRUE(WaitForWindow(show, 10s, [&](const WindowInfo& w) { return w.width == screen.width; }))
        << show.Output();
    EXPECT_TRUE(ClipShows(10s)) << show.Output();
    return show;
  }

  static std::string PatternClipInGreen() { return SolidClip(kGreen, 160, 120, 4); }

  std::optional<Image::Box> Clip() { return GrabScreen().FindColour(kGreen, kTolerance); }
  bool ClipShows(Ms timeout) {
    return WaitUntil([&] { return Clip().has_value(); }, timeout, 10ms);
  }

  // The picture is on the screen and moves within 2 s.
  bool FloatsOn() {
    const auto first = Clip();
    return first && WaitUntil([&] {
      const auto now = Clip();
      return now && (now->left != first->left || now->top != first->top);
    }, 2s);
  }

  // Wakeups per second and CPU seconds per second of the show's tree over `d`.
  std::pair<double, double> Measure(pid_t show, Ms d) {
    const Usage a = UsageOf(show);
    Sleep(d);
    const Usage b = UsageOf(show);
    const double s = std::chrono::duration<double>(d).count();
    return {static_cast<double>(b.switches - a.switches) / s, (b.cpuSeconds - a.cpuSeconds) / s};
  }
};

TEST_F(UnseenShow, RestsWhileTheServerBlanksTheScreenAndComesBackAtOnce) {
  for (const char* mode : {"blank", "noblank"}) {
    SCOPED_TRACE(std::string("xset s ") + mode);
    Process& show = StartFloatingShow();
    Sleep(500ms);
    const auto [seenWakeups, seenCpu] = Measure(show.pid(), 2s);

    ASSERT_EQ(RunTool({"xset", "s", mode}), 0);
    ASSERT_EQ(RunTool({"xset", "s", "activate"}), 0);
    Sleep(500ms);
    const auto [darkWakeups, darkCpu] = Measure(show.pid(), 3s);
    std::printf("xset s %s: seen %.0f wakeups/s %.4f CPU s/s; blanked %.1f wakeups/s %.4f CPU s/s\n", mode,
                seenWakeups, seenCpu, darkWakeups, darkCpu);
    // Loose here (the benchmark holds the tight figures): a fraction of the seen show's work.
    EXPECT_LT(darkWakeups, 40) << "seen: " << seenWakeups;
    EXPECT_LT(darkCpu, 0.3 * seenCpu + 0.005) << "seen: " << seenCpu;
    EXPECT_TRUE(show.Running()) << show.Output();

    // The screen saver goes (as any input would end it): the picture is back at once and
    // floats on.
    ASSERT_EQ(RunTool({"xset", "s", "reset"}), 0);
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(ClipShows(2s)) << show.Output();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - back).count();
    EXPECT_LT(ms, 300) << "the picture took " << ms << " ms to come back";
    EXPECT_TRUE(FloatsOn()) << "the picture does not float after the screen saver";

    // Blanked again, a key still ends the show.
    ASSERT_EQ(RunTool({"xset", "s", "activate"}), 0);
    Sleep(300ms);
    Key("Escape");
    EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
  }
}

// A clip that is heard goes on sounding while its picture is not decoded, and its
// picture comes back with the screen.
TEST_F(UnseenShow, TheClipsOwnSoundGoesOnWhileBlanked) {
  if (const std::string why = testsound::SoundServerMissing(); !why.empty()) GTEST_SKIP() << why;
  testsound::SoundLock lock;
  testsound::Recorder recorder;
  ASSERT_TRUE(recorder.Running()) << "parec records nothing from " << testsound::MonitorSource();
  Process& show = StartFloatingShow(true);
  ASSERT_EQ(RunTool({"xset", "s", "blank"}), 0);
  ASSERT_EQ(RunTool({"xset", "s", "activate"}), 0);
  Sleep(500ms);
  const std::int64_t from = testsound::NowMs();
  Sleep(1500ms);
  EXPECT_GT(recorder.LevelDb(from, testsound::NowMs()), testsound::kSoundDb) << show.Output();
  ASSERT_EQ(RunTool({"xset", "s", "reset"}), 0);
  EXPECT_TRUE(FloatsOn()) << "the picture does not float after the screen saver";
  Key("Escape");
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
