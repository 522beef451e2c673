// The show as a native client of a real compositor (a headless sway): what covers the
// outputs, where the keys go, the clip's pace on the screen.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <cstdio>
#include <sstream>

#include "e2e/wayland_harness.h"

namespace vantera::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBack = 0x0000ff;  // backcolor FF0000 (blue, 0x00BBGGRR)
constexpr std::uint32_t kClipColour = 0x00ff00;

class WaylandShow : public SwayTest {
 protected:
  Product MakeShowProduct(std::vector<std::pair<std::string, std::string>> settings = {}) {
    Product p = MakeProduct("acme");
    InstallFile(p, SolidClip(kClipColour, 32, 24, 2), "~~flogo.avi");
    settings.insert(settings.begin(), {"backcolor", "FF0000"});
    WriteSettings(p, settings);
    return p;
  }
  // The share of the output's pixels in the show's colour.
  double BackShare(const Image& image) {
    if (image.pixels.empty()) return 0;
    const auto n = std::count_if(image.pixels.begin(), image.pixels.end(),
                                 [](std::uint32_t px) { return ColourDistance(px, kBack) <= 8; });
    return static_cast<double>(n) / static_cast<double>(image.pixels.size());
  }
  bool WaitForCover(const std::string& output, Ms timeout = 5s) {
    return WaitUntil([&] { return BackShare(GrabOutput(output)) > 0.95; }, timeout, 30ms);
  }
  // A terminal below the show that has the keyboard focus: what is typed with no show
  // reaches it (the file is emptied again once that is seen).
  void StartFocusedWindowBelow(const std::string& typed) {
    Process& below = StartWindowBelow(typed);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(typed); }, 5s)) << below.Output();
    ASSERT_TRUE(WaitUntil(
        [&] {
          TypeKeys({"k"});
          return WaitUntil([&] { return !ReadFile(typed).empty(); }, 300ms);
        },
        10s))
        << below.Output();
    WriteFile(typed, "");
  }
};

TEST_F(WaylandShow, CoversEveryOutputInItsColourAndOneAddedDuringTheShow) {
  ASSERT_EQ(Swaymsg({"create_output"}), 0);
  Product p = MakeShowProduct();
  Process& show = StartShow(p);
  ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
  ASSERT_TRUE(WaitForCover("HEADLESS-2")) << show.Output();
  // The clip floats on the first output only.
  EXPECT_TRUE(GrabOutput("HEADLESS-1").FindColour(kClipColour, 16).has_value());
  EXPECT_FALSE(GrabOutput("HEADLESS-2").FindColour(kClipColour, 16).has_value());
  // An output plugged in during the show is covered within a second.
  ASSERT_EQ(Swaymsg({"create_output"}), 0);
  const auto plugged = Clock::now();
  Clock::duration covered = 3s;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto before = Clock::now();
        if (BackShare(GrabOutput("HEADLESS-3")) <= 0.95) return false;
        covered = before + (Clock::now() - before) / 2 - plugged;  // the grab's middle
        return true;
      },
      3s, 20ms));
  std::printf("an output added during the show was covered after %.0f ms\n",
              std::chrono::duration<double, std::milli>(covered).count());
  EXPECT_LT(covered, 1s);
  EXPECT_TRUE(show.Running());
  EXPECT_EQ(TypeKeys({"x"}), 0);
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
  // One show, no complaints.
  EXPECT_EQ(show.Output().find("acme.scr:"), std::string::npos) << show.Output();
}

TEST_F(WaylandShow, AKeyEndsTheShowWithin50Ms) {
  Product p = MakeShowProduct();
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  // The typing tool's own time (it connects, makes its keyboard, types, and waits for the
  // compositor) with no show, measured in the same run: the baseline.
  std::vector<double> tool, total;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    ASSERT_EQ(TypeKeys({"k"}), 0);
    tool.push_back(since(start));
  }
  for (int round = 0; round < 5; ++round) {
    Process& show = StartShow(p);
    ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
    const auto typed = Clock::now();
    ASSERT_EQ(TypeKeys({"k"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return !show.Running(); }, 5s, 1ms)) << show.Output();
    total.push_back(since(typed));
    EXPECT_EQ(show.Result(), 0) << show.Output();
  }
  const double latency = median(total) - median(tool);
  std::printf("typing tool alone: median %.1f ms; typing tool start to the show's end: median %.1f ms; "
              "key to the show's end: %.1f ms\n",
              median(tool), median(total), latency);
#if !defined(VANTERA_SANITIZED_BUILD)
  // (A sanitizer build looks for leaks as the program ends: its end is no measure.)
  EXPECT_LE(latency, 50.0);
#endif
}

// The worst fault of a show on Wayland: the keys typed at it reach the window below.
// Each trial types the first key and the password straight after it, then Return, as a
// user does who knows the prompt comes.
TEST_F(WaylandShow, TypedAheadPasswordEndsTheShowAndNothingReachesTheWindowBelow) {
  Product p = MakeShowProduct({{"password", "Secret1"}});
  const std::string typed = Root() + "/typed-below.txt";
  ASSERT_NO_FATAL_FAILURE(StartFocusedWindowBelow(typed));
  // 100 trials take about a minute here; a sanitizer build starts each show several
  // times slower, so it runs 20 (VANTERA_WAYLAND_TRIALS sets the count).
#if defined(VANTERA_SANITIZED_BUILD)
  constexpr int kTrials = 20;
#else
  constexpr int kTrials = 100;
#endif
  const char* env = std::getenv("VANTERA_WAYLAND_TRIALS");
  const int trials = env ? std::max(1, std::atoi(env)) : kTrials;
  int ended = 0;
  const auto start = Clock::now();
  for (int i = 0; i < trials; ++i) {
    Process& show = StartShow(p);
    ASSERT_TRUE(WaitForCover("HEADLESS-1")) << "trial " << i << ": " << show.Output();
    ASSERT_EQ(TypeKeys({"aSecret1", "-k", "Return"}), 0);
    const auto status = show.WaitExit(5s);
    if (status == 0) ++ended;
    else ADD_FAILURE() << "trial " << i << ": the show did not end: " << show.Output();
    if (!status) show.Kill();
  }
  std::printf("%d of %d shows ended by the typed-ahead password in %.1f s; %zu bytes reached the window below\n",
              ended, trials, std::chrono::duration<double>(Clock::now() - start).count(), ReadFile(typed).size());
  EXPECT_EQ(ended, trials);
  EXPECT_EQ(ReadFile(typed), "");
  // The terminal was there all along, and gets the keys again once the show is over.
  ASSERT_EQ(TypeKeys({"z"}), 0);
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(typed) == "z"; }, 5s)) << ReadFile(typed);
}

// The processor time a process has used so far, in seconds (from /proc).
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && in >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());  // user and system time
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A compositor that falls behind stops reading what the show sends; here it stands still
// outright for a few seconds, twice: first while the clip floats as fast as it can (the
// user types the password ahead meanwhile, as in the trials above), then while the prompt
// is up (the user presses Return meanwhile). The show holds back what can wait (the
// picture's places, new frames, repaints) instead of overflowing its connection, without
// spinning meanwhile; once the compositor reads again, the show still covers the screen,
// the keys reach the prompt and not the window below, and the password ends the show.
TEST_F(WaylandShow, ACompositorThatStandsStillForAWhileLosesTheShowNothing) {
  Product p = MakeShowProduct({{"password", "Secret1"}, {"floatspeed", "-1"}});
  const std::string typed = Root() + "/typed-below.txt";
  ASSERT_NO_FATAL_FAILURE(StartFocusedWindowBelow(typed));
  // A real compositor's socket holds minutes of the show's requests: this one's holds a
  // moment's.
  StartOptions small;
  small.env["VANTERA_WAYLAND_SEND_BUFFER"] = "4096";
  Process& show = StartShow(p, {"/s"}, small);
  ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
  struct Continue {
    Process& sway;
    ~Continue() { sway.Signal(SIGCONT); }
  } resume{Compositor()};
  // The share of a processor the show uses over `span`, from now on.
  auto cpuShare = [&](Ms span) {
    const double before = CpuSeconds(show.pid());
    const auto start = Clock::now();
    Sleep(span);
    return (CpuSeconds(show.pid()) - before) / std::chrono::duration<double>(Clock::now() - start).count();
  };
  const double floating = cpuShare(1s);
  const struct {
    std::vector<std::string> keys;
    Ms still;
  } stalls[] = {{{"aSecret1"}, 5s}, {{"-k", "Return"}, 3s}};
  for (const auto& [keys, still] : stalls) {
    SCOPED_TRACE(keys.front());
    Compositor().Signal(SIGSTOP);
    Process& typing = StartClient("/usr/bin/wtype", keys);
    const double stalled = cpuShare(still);
    ASSERT_TRUE(show.Running()) << show.Output();
    Compositor().Signal(SIGCONT);
    std::printf("the show used %.0f %% of a processor while the compositor stood still (%.0f %% floating)\n",
                stalled * 100, floating * 100);
    EXPECT_LT(stalled, std::max(0.5, floating * 1.5));
    ASSERT_EQ(typing.WaitExit(10s), 0) << typing.Output();
    if (keys.front() == "aSecret1") {
      Sleep(300ms);
      EXPECT_TRUE(show.Running()) << show.Output();
      EXPECT_TRUE(WaitForOutputColour("HEADLESS-1", kBack, 5s, 1, 1));
    }
  }
  const auto status = show.WaitExit(10s);
  EXPECT_EQ(status, 0) << show.Output();
  if (!status) show.Kill();
  EXPECT_EQ(ReadFile(typed), "");
  EXPECT_EQ(show.Output().find("acme.scr:"), std::string::npos) << show.Output();
}

// While the output the clip floats on is powered off, the show does no work for a
// picture nobody sees: its processes (the show and its video process) barely run. A key
// still ends the show, and the picture is back at once when the output is on again.
// The show only listens to the output's power, it never sets it (the protocol's traffic
// is checked in the client's own log of it).
TEST_F(WaylandShow, RestsWhileItsOutputIsPoweredOffAndComesBackAtOnce) {
  Product p = MakeShowProduct({{"floatspeed", "2"}});
  StartOptions traced;
  traced.env["WAYLAND_DEBUG"] = "client";
  Process& show = StartShow(p, {"/s"}, traced);
  ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
  auto clipShows = [&](Ms timeout) {
    return WaitUntil([&] { return GrabOutput("HEADLESS-1").FindColour(kClipColour, 24).has_value(); }, timeout,
                     20ms);
  };
  ASSERT_TRUE(clipShows(5s)) << show.Output();
  EXPECT_NE(show.Output().find("get_output_power("), std::string::npos);
  // Processor seconds per second of the show's tree over `span`.
  auto cpu = [&](Ms span) {
    const Usage before = UsageOf(show.pid());
    Sleep(span);
    return (UsageOf(show.pid()).cpuSeconds - before.cpuSeconds) / std::chrono::duration<double>(span).count();
  };
  const double seen = cpu(2s);
  ASSERT_EQ(Swaymsg({"output", "HEADLESS-1", "dpms", "off"}), 0);
  Process& outputs = StartClient("/usr/bin/swaymsg", {"-t", "get_outputs"});
  ASSERT_EQ(outputs.WaitExit(5s), 0) << outputs.Output();
  const bool poweredOff = outputs.Output().find("\"dpms\": false") != std::string::npos;
  if (poweredOff) {
    Sleep(1s);
    const double dark = cpu(3s);
    std::printf("the show's tree: %.3f s per 10 s seen, %.3f s per 10 s with its output off\n", seen * 10,
                dark * 10);
    EXPECT_LE(dark * 10, 0.05);
    ASSERT_TRUE(show.Running()) << show.Output();
    ASSERT_EQ(Swaymsg({"output", "HEADLESS-1", "dpms", "on"}), 0);
    const auto on = Clock::now();
    EXPECT_TRUE(clipShows(1s)) << show.Output();
    std::printf("the clip was back %.0f ms after the output went on\n",
                std::chrono::duration<double, std::milli>(Clock::now() - on).count());
    ASSERT_EQ(Swaymsg({"output", "HEADLESS-1", "dpms", "off"}), 0);
    Sleep(300ms);
  } else {
    // The compositor could not power the output off (a headless output of an older
    // wlroots cannot be disabled): the output stays on, and so does the picture.
    EXPECT_TRUE(clipShows(1s)) << show.Output();
  }
  ASSERT_EQ(TypeKeys({"q"}), 0);
  const auto status = show.WaitExit(5s);
  EXPECT_EQ(status, 0) << show.Output();
  if (!status) show.Kill();
  EXPECT_EQ(show.Output().find("set_mode("), std::string::npos);
  if (!poweredOff) GTEST_SKIP() << "this sway cannot power its headless output off; the resting is untested here";
}

// With a password set the show takes the compositor's input inhibitor: a client that asks
// for the keyboard after the show started (an overlay layer with exclusive keys, as a
// launcher or another locker) gets nothing, and neither does the compositor's own key
// binding (which could start a program or switch away), until the right password ends
// the show.
TEST_F(WaylandShow, WithAPasswordNoOtherClientGetsAKeyUntilTheShowEnds) {
  Product p = MakeShowProduct({{"password", "Secret1"}});
  Process& show = StartShow(p);
  ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
  Process& rival = StartClient(Reachable(VANTERA_WAYLAND_PROBE));
  ASSERT_TRUE(WaitUntil([&] { return rival.Output().find("ready") != std::string::npos; }, 5s)) << rival.Output();
  Sleep(300ms);
  ASSERT_EQ(TypeKeys({"q"}), 0);  // opens the prompt
  ASSERT_EQ(TypeKeys({"xyz"}), 0);
  ASSERT_EQ(TypeBinding(), 0);
  Sleep(300ms);
  EXPECT_TRUE(show.Running()) << show.Output();
  EXPECT_EQ(rival.Output().find("key"), std::string::npos) << rival.Output();
  EXPECT_FALSE(FileExists(BindingTrace()));
  ASSERT_EQ(TypeKeys({"-k", "BackSpace", "-k", "BackSpace", "-k", "BackSpace", "Secret1", "-k", "Return"}), 0);
  ASSERT_EQ(show.WaitExit(5s), 0) << show.Output();
  EXPECT_EQ(rival.Output().find("key"), std::string::npos) << rival.Output();
  // Once the show is over the binding works, and the rival gets the keys: both were
  // listening all along.
  EXPECT_TRUE(WaitUntil(
      [&] {
        TypeBinding();
        return FileExists(BindingTrace());
      },
      5s, 200ms));
  EXPECT_TRUE(WaitUntil(
      [&] {
        TypeKeys({"m"});
        return rival.Output().find("key") != std::string::npos;
      },
      5s, 200ms))
      << rival.Output();
}

// The clip floats at its designed pace on the screen: one pixel along each axis every
// floatspeed + 1 milliseconds (floatspeed 5: 1/6 pixel a millisecond, slow enough that
// one axis goes a second and more without a bounce).
TEST_F(WaylandShow, TheClipFloatsAtItsDesignedPaceOnTheScreen) {
  Product p = MakeShowProduct({{"floatspeed", "5"}});
  Process& show = StartShow(p);
  ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
  Sleep(300ms);
  struct Shot {
    double ms;
    int x, y;
  };
  std::vector<Shot> shots;
  // Shots over 2.4 s at least, whatever a shot takes: the clip crosses the output in 3.6 s
  // and 2.7 s, so one axis has a stretch of 1.2 s or more without a bounce.
  const auto start = Clock::now();
  for (int i = 0; i < 100 && (shots.size() < 20 || Clock::now() - start < 2400ms); ++i) {
    const auto before = Clock::now();
    const Image image = GrabOutput("HEADLESS-1");
    const auto after = Clock::now();
    const auto box = image.FindColour(kClipColour, 24);
    if (!box) continue;
    shots.push_back({std::chrono::duration<double, std::milli>((before - start) + (after - before) / 2).count(),
                     box->left, box->top});
  }
  ASSERT_GE(shots.size(), 20u) << show.Output();
  // Per axis, the longest stretch that moves one way (no bounce in it), less the first
  // and last step of it (a bounce may hide there): its pixels over its time.
  double best = 0, bestMs = 0;
  for (int axis = 0; axis < 2; ++axis) {
    auto at = [&](std::size_t i) { return axis == 0 ? shots[i].x : shots[i].y; };
    auto sign = [&](std::size_t i) { return (at(i + 1) > at(i)) - (at(i + 1) < at(i)); };
    for (std::size_t i = 0; i + 1 < shots.size();) {
      // A stretch: the steps from shot i on that go one way or stand still (a shot
      // taken before the screen changed); a step the other way is a bounce.
      int way = sign(i);
      std::size_t j = i + 1;
      while (j + 1 < shots.size() && (sign(j) == 0 || way == 0 || sign(j) == way)) {
        if (way == 0) way = sign(j);
        ++j;
      }
      // Shots i..j go one way; i and j themselves may be next to a bounce.
      if (j >= i + 3) {
        const std::size_t a = i + 1, b = j - 1;
        const double span = shots[b].ms - shots[a].ms;
        if (span > bestMs) {
          bestMs = span;
          best = std::abs(at(b) - at(a)) / span;
        }
      }
      i = j;
    }
  }
  std::printf("clip pace on the screen: %.4f px/ms over %.0f ms (designed %.4f)\n", best, bestMs, 1.0 / 6.0);
  ASSERT_GT(bestMs, 600.0);
  EXPECT_NEAR(best, 1.0 / 6.0, 0.05 / 6.0);
}

// A key held in the prompt repeats as the compositor says (here after 250 ms, 40 times a
// second; sway's own default waits 600 ms): held for half a second, BackSpace clears the
// four characters typed before it, and it stops once let go, so the password typed
// after it is whole and ends the show.
TEST_F(WaylandShow, AKeyHeldInThePromptRepeatsAsTheCompositorSays) {
  ASSERT_EQ(Swaymsg({"input", "type:keyboard", "repeat_delay", "250"}), 0);
  ASSERT_EQ(Swaymsg({"input", "type:keyboard", "repeat_rate", "40"}), 0);
  Product p = MakeShowProduct({{"password", "Secret1"}});
  Process& show = StartShow(p);
  ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
  ASSERT_EQ(TypeKeys({"q"}), 0);  // opens the prompt
  ASSERT_TRUE(WaitUntil([&] { return GrabOutput("HEADLESS-1").FindColour(0xc0c0c0, 8).has_value(); }, 5s))
      << show.Output();
  ASSERT_EQ(TypeKeys({"wxyz", "-P", "BackSpace", "-s", "500", "-p", "BackSpace"}), 0);
  Sleep(300ms);  // a repeat that went on would eat what comes next
  ASSERT_EQ(TypeKeys({"Secret1", "-k", "Return"}), 0);
  const auto status = show.WaitExit(5s);
  EXPECT_EQ(status, 0) << show.Output();
  if (!status) show.Kill();
}

// A still video with a border: the single black line around the picture and the sunken
// outline around the control (grey above and left, white below and right), as on X11.
TEST_F(WaylandShow, StillVideoWithBorderHasItsSunkenOutline) {
  Product p = MakeShowProduct({{"floatspeed", "401"}, {"border", "yes"}});
  InstallFile(p, SolidClip(kClipColour, 160, 120, 2), "~~flogo.avi");
  Process& show = StartShow(p);
  ASSERT_TRUE(WaitUntil([&] { return GrabOutput("HEADLESS-1").FindColour(kClipColour, 24).has_value(); }, 5s))
      << show.Output();
  Sleep(300ms);
  const Image image = GrabOutput("HEADLESS-1");
  ASSERT_EQ(image.width, outputWidth) << show.Output();
  // The control, 160 x 120, in the middle of the output.
  const int left = (outputWidth - 160) / 2, top = (outputHeight - 120) / 2, right = left + 160, bottom = top + 120;
  const std::uint32_t grey = 0x808080, white = 0xffffff, black = 0x000000;
  const struct {
    int x, y;
    std::uint32_t rgb;
    int tolerance;
    const char* what;
  } pixels[] = {
      {left - 1, top - 1, grey, 2, "outline, top left"},
      {left + 80, top - 1, grey, 2, "outline, top"},
      {left - 1, top + 60, grey, 2, "outline, left"},
      {left + 80, bottom, white, 2, "outline, bottom"},
      {right, top + 60, white, 2, "outline, right"},
      {left, top + 60, black, 8, "border, left"},
      {left + 80, top, black, 8, "border, top"},
      {right - 1, top + 60, black, 8, "border, right"},
      {left + 80, bottom - 1, black, 8, "border, bottom"},
      {left + 80, top + 60, kClipColour, 24, "picture"},
      {left + 1, top + 1, kClipColour, 24, "picture, its first pixel"},
      {left - 2, top + 60, kBack, 2, "background, left"},
      {right + 1, top + 60, kBack, 2, "background, right"},
  };
  for (const auto& px : pixels)
    EXPECT_LE(ColourDistance(image.at(px.x, px.y), px.rgb), px.tolerance)
        << px.what << " at " << px.x << "," << px.y << ": " << HexRgb(image.at(px.x, px.y)) << ", expected "
        << HexRgb(px.rgb);
  ASSERT_EQ(TypeKeys({"x"}), 0);
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
}

// Where only full-screen toplevels are offered (GNOME's compositor), the show has the keys
// only while it has the focus: losing it counts as input. Without a password the show
// ends; with one, the prompt opens once the focus is back (never while no key reaches
// it), and the right password ends the show. The show says once that its password is no
// session lock there.
TEST_F(WaylandShow, AsAFullScreenToplevelLosingTheFocusCountsAsInput) {
  const std::string typed = Root() + "/typed-below.txt";
  Process& below = StartWindowBelow(typed);
  ASSERT_TRUE(WaitUntil([&] { return FileExists(typed); }, 5s)) << below.Output();
  StartOptions toplevel;
  toplevel.env["VANTERA_WAYLAND_SHELL"] = "toplevel";
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password ? "with a password" : "without a password");
    Product p = MakeShowProduct(password ? std::vector<std::pair<std::string, std::string>>{{"password", "Secret1"}}
                                         : std::vector<std::pair<std::string, std::string>>{});
    Process& show = StartShow(p, {"/s"}, toplevel);
    ASSERT_TRUE(WaitForCover("HEADLESS-1")) << show.Output();
    Sleep(200ms);
    ASSERT_EQ(Swaymsg({"[app_id=\"foot\"] focus"}), 0);
    if (!password) {
      EXPECT_EQ(show.WaitExit(3s), 0) << show.Output();
    } else {
      Sleep(500ms);
      ASSERT_TRUE(show.Running()) << show.Output();
      ASSERT_EQ(Swaymsg({"[app_id=\"vantera\"] focus"}), 0);
      Sleep(300ms);
      ASSERT_EQ(TypeKeys({"Secret1", "-k", "Return"}), 0);
      EXPECT_EQ(show.WaitExit(3s), 0) << show.Output();
    }
    if (show.Running()) show.Kill();
    const std::string out = show.Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("no session lock"), std::string::npos) << out;
  }
}

// Outputs that can be unplugged (each a window of an outer sway, see the harness).
class WaylandOutputs : public WaylandShow {
 protected:
  WaylandOutputs() { unpluggableOutputs = true; }

  // The surface ("wl_surface@N") that covers the n-th output (from 1) the show bound, from
  // its protocol log (WAYLAND_DEBUG=client): the surface of the last layer surface made
  // for that output. "" when there is none.
  static std::string CoverSurface(const std::string& log, int n) {
    std::string output;
    int bound = 0;
    for (std::size_t at = 0; (at = log.find("\"wl_output\", ", at)) != std::string::npos; ++at) {
      const std::size_t line = log.rfind('\n', at) + 1;
      if (log.compare(line, 1, "[") != 0 || log.find(".bind(", line) > at || ++bound != n) continue;
      const std::size_t id = log.find("]@", at);
      output = "wl_output@" + log.substr(id + 2, log.find(')', id) - id - 2);
      break;
    }
    if (output.empty()) return "";
    std::string surface;
    for (std::size_t at = 0; (at = log.find(".get_layer_surface(", at)) != std::string::npos; ++at) {
      const std::size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      if (line.find(output + ",") == std::string::npos) continue;
      const std::size_t s = line.find("wl_surface@");
      surface = line.substr(s, line.find(',', s) - s);
    }
    return surface;
  }

  // Waits until the show's log, past `from`, has destroyed `surface`: the time since `start`.
  std::optional<Ms> WaitForDestroyed(Process& show, std::size_t from, const std::string& surface,
                                     Clock::time_point start) {
    if (!WaitUntil([&] { return show.Output().find("-> " + surface + ".destroy()", from) != std::string::npos; },
                   3s, 10ms))
      return std::nullopt;
    return std::chrono::duration_cast<Ms>(Clock::now() - start);
  }

  // Waits until the output shows something of `rgb` (within 16) whose box satisfies
  // `where`: the time since `start`.
  std::optional<Ms> WaitToShow(const std::string& output, std::uint32_t rgb, Clock::time_point start = Clock::now(),
                               const std::function<bool(const Image::Box&, const Image&)>& where = {}) {
    if (!WaitUntil(
            [&] {
              const Image image = GrabOutput(output);
              const auto box = image.FindColour(rgb, 16);
              return box && (!where || where(*box, image));
            },
            3s, 20ms))
      return std::nullopt;
    return std::chrono::duration_cast<Ms>(Clock::now() - start);
  }
};

double MsOf(const std::optional<Ms>& d) { return d ? static_cast<double>(d->count()) : -1; }

// Outputs unplugged during the show: each is dropped at once (its surfaces destroyed, the
// show goes on), and when it was the primary one the clip, and an open prompt, move to
// the next output.
TEST_F(WaylandOutputs, AnOutputUnpluggedDuringTheShowIsDroppedAndThePrimaryMovesOn) {
  constexpr std::uint32_t kPromptFace = 0xc0c0c0;
  ASSERT_EQ(Swaymsg({"create_output"}), 0);
  ASSERT_EQ(Swaymsg({"create_output"}), 0);
  Product p = MakeShowProduct({{"password", "Secret1"}});
  StartOptions traced;
  traced.env["WAYLAND_DEBUG"] = "client";
  Process& show = StartShow(p, {"/s"}, traced);
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(WaitForCover(OutputName(n))) << OutputName(n) << show.Output();
  ASSERT_TRUE(WaitToShow("WL-1", kClipColour)) << show.Output();
  std::string log = show.Output();
  const std::string firstCover = CoverSurface(log, 1), thirdCover = CoverSurface(log, 3);
  ASSERT_FALSE(firstCover.empty()) << log.substr(0, 4000);
  ASSERT_FALSE(thirdCover.empty()) << log.substr(0, 4000);

  // An output beside the primary one goes: its surface with it; the clip floats on.
  std::size_t from = show.Output().size();
  auto unplugged = Clock::now();
  ASSERT_EQ(UnplugOutput("WL-3"), 0);
  const auto thirdDropped = WaitForDestroyed(show, from, thirdCover, unplugged);
  EXPECT_TRUE(thirdDropped) << show.Output().substr(from, 4000);
  EXPECT_LT(MsOf(thirdDropped), 1000);
  ASSERT_TRUE(show.Running()) << show.Output();
  EXPECT_TRUE(WaitForCover("WL-1"));
  EXPECT_TRUE(WaitToShow("WL-1", kClipColour));

  // The primary output goes: the clip floats on the next one within a second.
  from = show.Output().size();
  unplugged = Clock::now();
  ASSERT_EQ(UnplugOutput("WL-1"), 0);
  const auto clipMoved = WaitToShow("WL-2", kClipColour, unplugged);
  const auto firstDropped = WaitForDestroyed(show, from, firstCover, unplugged);
  EXPECT_TRUE(firstDropped) << show.Output().substr(from, 4000);
  EXPECT_LT(MsOf(firstDropped), 1000);
  EXPECT_TRUE(clipMoved) << show.Output();
  EXPECT_LT(MsOf(clipMoved), 1000);
  ASSERT_TRUE(show.Running()) << show.Output();

  // A new output, then the prompt on the primary; the primary goes with the prompt open:
  // the prompt is on the next output's centre within a second and still takes the keys.
  ASSERT_EQ(Swaymsg({"create_output"}), 0);
  ASSERT_TRUE(WaitForCover("WL-4")) << show.Output();
  ASSERT_EQ(TypeKeys({"q"}), 0);
  auto centred = [](const Image::Box& box, const Image& image) {
    return std::abs((box.left + box.right) / 2 - image.width / 2) <= 12 &&
           std::abs((box.top + box.bottom) / 2 - image.height / 2) <= 12;
  };
  ASSERT_TRUE(WaitToShow("WL-2", kPromptFace, Clock::now(), centred)) << show.Output();
  unplugged = Clock::now();
  ASSERT_EQ(UnplugOutput("WL-2"), 0);
  const auto promptMoved = WaitToShow("WL-4", kPromptFace, unplugged, centred);
  EXPECT_TRUE(promptMoved) << show.Output();
  EXPECT_LT(MsOf(promptMoved), 1000);
  std::printf("unplugged during the show: a second output dropped after %.0f ms, the primary after %.0f ms, "
              "the clip on the next output after %.0f ms, an open prompt after %.0f ms\n",
              MsOf(thirdDropped), MsOf(firstDropped), MsOf(clipMoved), MsOf(promptMoved));
  ASSERT_EQ(TypeKeys({"Secret1", "-k", "Return"}), 0);
  const auto status = show.WaitExit(5s);
  EXPECT_EQ(status, 0) << show.Output();
  if (!status) show.Kill();
  // No complaints (the protocol log aside).
  std::istringstream lines(show.Output());
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.empty() || line[0] == '[') << line;
}

}  // namespace

// A Wayland session whose compositor does not answer: one line on stderr, and the show
// on the X display (through Xwayland, in a real session) as before.
class WaylandFallback : public E2eTest {};

TEST_F(WaylandFallback, ACompositorThatDoesNotAnswerLeavesTheShowOnX11WithOneLine) {
  Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(kClipColour, 32, 24, 2), "~~flogo.avi");
  WriteSettings(p, {{"backcolor", "FF0000"}});
  StartOptions opts;
  opts.env = {{"WAYLAND_DISPLAY", "wayland-nobody-here"}, {"XDG_SESSION_TYPE", "wayland"}};
  Process& show = Start(p, {"/s"}, opts);
  ASSERT_TRUE(WaitForWindow(show)) << show.Output();
  ASSERT_TRUE(WaitUntil([&] { return ColourDistance(Pixel(1, 1), kBack) <= 8; }, 5s));
  Key("Escape");
  EXPECT_EQ(show.WaitExit(), 0) << show.Output();
  const std::string out = show.Output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("\"wayland-nobody-here\" cannot be reached"), std::string::npos) << out;
}

}  // namespace vantera::e2e
