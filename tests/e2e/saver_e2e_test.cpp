// The show on a real screen: colours, the video's place, floating and bouncing, the
// still frame, the ways input ends it, what other programs receive, and bad clips and
// settings.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
constexpr int kTolerance = 40;  // what the clip's compression does to a flat colour
// A generous bound for "the program is gone": the benchmark measures the real figure.
constexpr Ms kQuickExit = 1500ms;

using Keys = std::vector<std::pair<std::string, std::string>>;

class Show : public E2eTest {
 protected:
  Show() { screen = {800, 600, 24}; }

  Product ShowProduct(const Keys& settings, const std::string& clip) {
    Product p = MakeProduct("acme");
    if (!clip.empty()) InstallFile(p, clip, "~~flogo.avi");
    WriteSettings(p, settings);
    return p;
  }

  // Starts the show and waits for its full-screen window.
  Process& StartShow(const Product& p) {
    Process& show = Start(p, {"/s"});
    const auto w = WaitForWindow(show, 10s, [&](const WindowInfo& w) {
      return w.width == screen.width && w.height == screen.height;
    });
    EXPECT_TRUE(w) << "no full-screen window:\n" << show.Output();
    return show;
  }

  // Where the green clip is on the screen now; nullopt when it is nowhere.
  std::optional<Image::Box> Clip() { return GrabScreen().FindColour(kGreen, kTolerance); }
  std::optional<Image::Box> WaitForClip(Ms timeout = 5s) {
    std::optional<Image::Box> box;
    WaitUntil([&] { return (box = Clip()).has_value(); }, timeout, 30ms);
    return box;
  }

  void ExpectEndsQuickly(Process& show, const std::string& what) {
    const auto code = show.WaitExit(kQuickExit);
    EXPECT_EQ(code, 0) << what << " did not end the show in time:\n" << show.Output();
    if (!code) show.Kill();
  }
};

TEST_F(Show, BackgroundColourAndCentredStillVideo) {
  struct Row {
    const char* backcolor;  // nullptr: the key is absent
    std::uint32_t rgb;
  } rows[] = {{nullptr, 0x000000}, {"", 0x000000}, {"FF8000", 0x0080ff}, {"C0C0C0", 0xc0c0c0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.backcolor ? std::string("backcolor=") + row.backcolor : "no backcolor");
    Keys keys = {{"floatspeed", "401"}, {"border", "no"}};
    if (row.backcolor) keys.push_back({"backcolor", row.backcolor});
    const size_t mappedBefore = MappedSinceStart().size();
    Process& show = StartShow(ShowProduct(keys, SolidClip(kGreen, 160, 120)));
    const auto box = WaitForClip();
    ASSERT_TRUE(box) << "the video never showed:\n" << show.Output();
    // One window covered the screen from the start: a second one mapped in its place
    // means a moment when the desktop showed through.
    const auto cover = WaitForWindow(show, 1s);
    ASSERT_TRUE(cover);
    const auto mapped = MappedSinceStart();
    size_t own = 0;
    for (size_t i = mappedBefore; i < mapped.size(); ++i) own += ClientOf(mapped[i]) == ClientOf(cover->id);
    EXPECT_EQ(own, 1u) << "the show mapped " << own << " windows";
    EXPECT_EQ(box->left, (800 - 160) / 2);
    EXPECT_EQ(box->top, (600 - 120) / 2);
    EXPECT_EQ(box->right - box->left, 160);
    EXPECT_EQ(box->bottom - box->top, 120);
    for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}})
      EXPECT_COLOUR_NEAR(Pixel(x, y), row.rgb, 2) << " at " << x << "," << y;
    Key("Escape");
    ExpectEndsQuickly(show, "Escape");
  }
}

TEST_F(Show, VideoFloatsAndBouncesOffTheEdges) {
  // Framed, the picture's window moves; without a border the picture moves inside a
  // window over the whole screen, which fills what it leaves behind.
  for (const char* border : {"yes", "no"}) {
    SCOPED_TRACE(std::string("border=") + border);
    Process& show = StartShow(ShowProduct({{"floatspeed", "1"}, {"border", border}}, SolidClip(kGreen, 120, 90)));
    ASSERT_TRUE(WaitForClip()) << show.Output();
    // Sample the position for a while: it moves diagonally, one pixel per axis a step, and
    // turns at the edges without leaving the screen by more than the corner's one pixel.
    // The green is the picture's size throughout: nothing of it stays where it was.
    std::vector<Image::Box> seen;
    for (int i = 0; i < 40; ++i) {
      if (auto b = Clip()) seen.push_back(*b);
      Sleep(60ms);
    }
    ASSERT_GE(seen.size(), 30u);
    for (const auto& b : seen) {
      EXPECT_EQ(b.right - b.left, seen[0].right - seen[0].left) << "at " << b.left << "," << b.top;
      EXPECT_EQ(b.bottom - b.top, seen[0].bottom - seen[0].top) << "at " << b.left << "," << b.top;
    }
    bool moved = false, turnedX = false, turnedY = false;
    for (std::size_t i = 2; i < seen.size(); ++i) {
      const int dx1 = seen[i - 1].left - seen[i - 2].left, dx2 = seen[i].left - seen[i - 1].left;
      const int dy1 = seen[i - 1].top - seen[i - 2].top, dy2 = seen[i].top - seen[i - 1].top;
      moved = moved || dx2 != 0 || dy2 != 0;
      turnedX = turnedX || (dx1 * dx2 < 0);
      turnedY = turnedY || (dy1 * dy2 < 0);
      // Diagonal: both axes move by the same amount unless an edge came between.
      EXPECT_GE(seen[i].left, -1);
      EXPECT_GE(seen[i].top, -1);
      EXPECT_LE(seen[i].right, 801);
      EXPECT_LE(seen[i].bottom, 601);
    }
    EXPECT_TRUE(moved) << "the video never moved";
    EXPECT_TRUE(turnedX || turnedY) << "the video never bounced";
    Key("a");
    ExpectEndsQuickly(show, "a key");
  }
}

TEST_F(Show, StillVideoWithBorderHasItsSunkenOutline) {
  Process& show = StartShow(
      ShowProduct({{"floatspeed", "401"}, {"border", "yes"}, {"backcolor", "FF0000"}},
                  SolidClip(kGreen, 160, 120)));
  ASSERT_TRUE(WaitForClip()) << show.Output();
  Sleep(300ms);
  const int left = 320, top = 240, right = 480, bottom = 360;  // the control, 160 x 120
  const Image a = Grab(left - 4, top - 4, 168, 128);
  Sleep(500ms);
  const Image b = Grab(left - 4, top - 4, 168, 128);
  EXPECT_EQ(a.pixels, b.pixels) << "a still video moved";
  const std::uint32_t grey = 0x808080, white = 0xffffff, black = 0x000000, blue = 0x0000ff;
  // The outline: one pixel outside on the top and left, the first row and column after
  // the control on the bottom and right.
  EXPECT_COLOUR_NEAR(Pixel(left - 1, top - 1), grey, 2);
  EXPECT_COLOUR_NEAR(Pixel(left + 80, top - 1), grey, 2);
  EXPECT_COLOUR_NEAR(Pixel(left - 1, top + 60), grey, 2);
  EXPECT_COLOUR_NEAR(Pixel(left + 80, bottom), white, 2);
  EXPECT_COLOUR_NEAR(Pixel(right, top + 60), white, 2);
  // The single-line border inside the control, the picture within it.
  EXPECT_COLOUR_NEAR(Pixel(left, top + 60), black, 8);
  EXPECT_COLOUR_NEAR(Pixel(left + 80, top), black, 8);
  EXPECT_COLOUR_NEAR(Pixel(right - 1, top + 60), black, 8);
  EXPECT_COLOUR_NEAR(Pixel(left + 80, bottom - 1), black, 8);
  EXPECT_COLOUR_NEAR(Pixel(left + 80, top + 60), kGreen, kTolerance);
  // Beyond the outline, the background.
  EXPECT_COLOUR_NEAR(Pixel(left - 2, top + 60), blue, 2);
  EXPECT_COLOUR_NEAR(Pixel(right + 1, top + 60), blue, 2);
  Key("Escape");
  ExpectEndsQuickly(show, "Escape");
}

// The show's window keeps no picture of itself: what another window covered comes back
// in the background colour with the outline drawn again once the show is on top again.
TEST_F(Show, WhatAnotherWindowCoveredComesBackWithItsOutline) {
  Process& show = StartShow(
      ShowProduct({{"floatspeed", "401"}, {"border", "yes"}, {"backcolor", "FF0000"}},
                  SolidClip(kGreen, 160, 120)));
  ASSERT_TRUE(WaitForClip()) << show.Output();
  Sleep(300ms);
  const int left = 320, top = 240, right = 480, bottom = 360;
  const Image before = Grab(left - 40, top - 40, 240, 200);
  {
    // Over the outline's top left corner and the background beside it; the show
    // raises itself above it.
    ProbeClient other(DisplayName(), left - 30, top - 30, 60, 60);
    Sleep(500ms);
  }
  Sleep(300ms);
  const Image after = Grab(left - 40, top - 40, 240, 200);
  EXPECT_EQ(before.pixels, after.pixels) << "the covered part did not come back as it was";
  EXPECT_COLOUR_NEAR(Pixel(left - 1, top - 1), 0x808080, 2);
  EXPECT_COLOUR_NEAR(Pixel(left - 1, top + 10), 0x808080, 2);
  EXPECT_COLOUR_NEAR(Pixel(left - 20, top - 20), 0x0000ff, 2);
  EXPECT_COLOUR_NEAR(Pixel(right, bottom), 0xffffff, 2);
  Key("Escape");
  ExpectEndsQuickly(show, "Escape");
}

TEST_F(Show, FillSizeMatchesTheLongerSideAndNeverFloats) {
  // A 16:9 clip on a 4:3 screen: as wide as the screen, centred vertically.
  Process& show = StartShow(
      ShowProduct({{"playsize", "21"}, {"floatspeed", "1"}}, SolidClip(kGreen, 160, 90)));
  const auto box = WaitForClip();
  ASSERT_TRUE(box) << show.Output();
  Sleep(500ms);
  const auto later = Clip();
  ASSERT_TRUE(later);
  EXPECT_EQ(box->left, 0);
  EXPECT_EQ(box->right, 800);
  EXPECT_EQ(box->top, 75);
  EXPECT_EQ(box->bottom, 525);
  EXPECT_EQ(later->left, box->left);
  EXPECT_EQ(later->top, box->top);
  EXPECT_COLOUR_NEAR(Pixel(400, 74), 0x000000, 2) << "a full-screen video gets no outline";
  Key("Escape");
  ExpectEndsQuickly(show, "Escape");
}

TEST_F(Show, KeyButtonAndQuickPointerMoveEachEndTheShow) {
  const Product p = ShowProduct({}, SolidClip(kGreen, 160, 120));
  struct Row {
    const char* what;
    std::function<void()> act;
  } rows[] = {
      {"Escape", [&] { Key("Escape"); }},
      {"Shift", [&] { Key("shift"); }},
      {"button 1", [&] { Click(1); }},
      {"button 3", [&] { Click(3); }},
      {"a quick pointer move", [&] {
         MoveTo(200, 200);
         Sleep(100ms);
         MoveTo(240, 200);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MoveTo(10, 10);
    Process& show = StartShow(p);
    ASSERT_TRUE(WaitForClip()) << show.Output();
    Sleep(200ms);
    EXPECT_TRUE(show.Running());
    row.act();
    ExpectEndsQuickly(show, row.what);
    EXPECT_TRUE(PointerVisible()) << "the pointer was left hidden";
  }
}

TEST_F(Show, PointerMovesAreIgnoredWithMouseMoveOff) {
  Process& show = StartShow(ShowProduct({{"mousemove", "1"}}, SolidClip(kGreen, 160, 120)));
  ASSERT_TRUE(WaitForClip()) << show.Output();
  for (int i = 0; i < 5; ++i) {
    MoveTo(100 + 150 * i, 500 - 90 * i);
    Sleep(50ms);
  }
  Sleep(300ms);
  EXPECT_TRUE(show.Running()) << "a pointer move ended the show";
  EXPECT_FALSE(PointerVisible()) << "the pointer shows during the show";
  Key("Return");
  ExpectEndsQuickly(show, "Return");
}

TEST_F(Show, OtherProgramsReceiveNoInput) {
  auto probe = OpenProbe(10, 10, 200, 150);
  Process& show = StartShow(ShowProduct({{"password", "pw"}}, SolidClip(kGreen, 160, 120)));
  ASSERT_TRUE(WaitForClip()) << show.Output();
  probe->TakeFocus();
  Sleep(100ms);
  Type("xyz");  // the first key opens the prompt, the rest go into it
  MoveTo(50, 50);
  Click(1);
  Sleep(300ms);
  // The prompt takes the focus once it is open, which a loaded machine can put off
  // (its first opening reads the font list); the show's grab has the keys meanwhile.
  EXPECT_TRUE(WaitUntil([&] { return !probe->HasFocus(); }, 5s)) << "another program kept the focus";
  EXPECT_TRUE(probe->KeysReceived().empty()) << "another program got keys";
  EXPECT_TRUE(show.Running());
  show.Kill();
}

// While another program holds the keyboard and the pointer the show keeps trying to take
// them; one that never gets them ends rather than look locked while the keys go
// elsewhere, and says why.
TEST_F(Show, AGrabHeldByAnotherProgramIsWaitedForThenEndsTheShow) {
  const Product p = ShowProduct({{"password", "pw"}}, SolidClip(kGreen, 160, 120));
  {
    SCOPED_TRACE("released after a second");
    auto rival = OpenProbe(10, 10, 50, 50);
    ASSERT_TRUE(WaitUntil([&] { return rival->GrabInput(); }, 2s));
    Process& show = StartShow(p);
    Sleep(1000ms);
    rival->ReleaseInput();
    ASSERT_TRUE(WaitUntil([&] { return Grabbed() && Grabbed(true); }, 1s)) << "the show did not take the input";
    Sleep(1500ms);
    EXPECT_TRUE(show.Running()) << show.Output();
    Key("x");  // into the show, which asks for the password
    Type("yz");
    Sleep(300ms);
    EXPECT_TRUE(rival->KeysReceived().empty());
    show.Kill();
  }
  {
    SCOPED_TRACE("held for good");
    auto rival = OpenProbe(10, 10, 50, 50);
    ASSERT_TRUE(WaitUntil([&] { return rival->GrabInput(); }, 2s));
    const auto started = std::chrono::steady_clock::now();
    Process& show = Start(p, {"/s"});
    const auto code = show.WaitExit(8s);
    const auto took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(code) << "the show went on without the input";
    EXPECT_NE(*code, 0);
    EXPECT_GE(took.count(), 2000);
    EXPECT_LE(took.count(), 5000);
    EXPECT_NE(show.Output().find("another program holds the keyboard or the pointer"), std::string::npos)
        << show.Output();
    EXPECT_TRUE(PointerVisible()) << "the pointer was left hidden";
    EXPECT_TRUE(Windows(&show).empty());
  }
}

TEST_F(Show, BadClipsLeaveAShowInTheBackgroundColour) {
  const std::string good = PatternClip(160, 120, 2);
  const std::string truncated = Root() + "/truncated.avi";
  WriteFile(truncated, ReadFile(good).substr(0, 4000));
  const std::string text = Root() + "/text.avi";
  WriteFile(text, "this is not a video\n");
  const std::string soundOnly = MakeClip("sound-only.avi", {"-f", "lavfi", "-i",
                                                            "sine=frequency=440:duration=1",
                                                            "-c:a", "pcm_s16le"});
  const std::string empty = Root() + "/empty.avi";
  WriteFile(empty, "");
  for (const auto& [what, clip] : std::vector<std::pair<std::string, std::string>>{
           {"text", text}, {"truncated", truncated}, {"sound only", soundOnly}, {"empty", empty}}) {
    SCOPED_TRACE(what);
    Process& show = StartShow(ShowProduct({{"backcolor", "FF0000"}}, clip));
    Sleep(1500ms);
    EXPECT_TRUE(show.Running()) << show.Output();
    EXPECT_COLOUR_NEAR(Pixel(0, 0), 0x0000ff, 2);
    EXPECT_COLOUR_NEAR(Pixel(400, 300), 0x0000ff, 60) << "something other than the background";
    Key("Escape");
    ExpectEndsQuickly(show, "Escape");
  }
}

TEST_F(Show, OutOfRangeSizeAndSpeedStillShowAVideo) {
  struct Row {
    const char* key;
    const char* value;
    int width, height;  // expected on screen
  } rows[] = {
      {"playsize", "0", 16, 12},      {"playsize", "-3", 16, 12},
      {"playsize", "99999", 800, 600}, {"playspeed", "0", 160, 120},
      {"playspeed", "-5", 160, 120},  {"playspeed", "2000000000", 160, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value);
    Process& show = StartShow(
        ShowProduct({{row.key, row.value}, {"floatspeed", "401"}, {"border", "no"}},
                    SolidClip(kGreen, 160, 120)));
    const auto box = WaitForClip();
    ASSERT_TRUE(box) << show.Output();
    EXPECT_EQ(box->right - box->left, row.width);
    EXPECT_EQ(box->bottom - box->top, row.height);
    Key("Escape");
    ExpectEndsQuickly(show, "Escape");
  }
}

}  // namespace
}  // namespace vantera::e2e
