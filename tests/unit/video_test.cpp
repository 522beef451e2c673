// Video sizing, the floating step and its bounce table.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "saver/video.h"
#include "unit/saver_show.h"

namespace vantera {
namespace {

// The saver window on a 640 x 480 screen with a playing 100 x 80 clip.
struct Floating {
  // The fake comes first because the form is created from it, and the events precede the form that
  // receives them.
  fake::FakePlatform fake;
  FormEvents events;
  std::unique_ptr<Form> form = fake.CreateForm(layouts::Saver(), events);
  SaverState state;

  // Maximising gives the client area the full 640 by 480. The clip must be playing, since
  // FloatStep does nothing otherwise.
  Floating() {
    form->Maximise();
    fake.clipFrames["/clip.avi"] = {100, 80};
    VideoWindow& v = form->Video("imgPicture");
    v.SetClipFile("/clip.avi");
    v.SendCommand("play repeat");
  }
  Control& Video() { return (*form)["imgPicture"]; }
  // Works in pixels because FloatStep moves one pixel on each axis, which keeps the tables
  // readable.
  void Place(int left, int top) { Video().Move(left, top, Unit::Pixels); }
  std::pair<int, int> At() {
    const Rect r = Video().Bounds(Unit::Pixels);
    return {r.left, r.top};
  }
};

// Directions are 1 up-left, 2 up-right, 3 down-right, 4 down-left. The step is taken first and the
// edge tested afterwards: from left 1 in direction 1 the picture reaches 0 and turns to 2. When
// both edges are reached, the horizontal turn wins. Values outside 1 to 4 neither move nor change.
TEST(FloatStep, BounceTable) {
  // right edge: 640 - 100 = 540, bottom edge: 480 - 80 = 400.
  struct Row {
    int direction, left, top;
    int wantLeft, wantTop, wantDirection;
  } rows[] = {
      {1, 50, 50, 49, 49, 1},    {1, 1, 50, 0, 49, 2},      {1, 50, 1, 49, 0, 4},
      {1, 1, 1, 0, 0, 2},  // corner: only the horizontal reversal
      {2, 50, 50, 51, 49, 2},    {2, 539, 50, 540, 49, 1},  {2, 50, 1, 51, 0, 3},
      {2, 539, 1, 540, 0, 1},    {3, 50, 50, 51, 51, 3},    {3, 539, 50, 540, 51, 4},
      {3, 50, 399, 51, 400, 2},  {3, 539, 399, 540, 400, 4}, {4, 50, 50, 49, 51, 4},
      {4, 1, 50, 0, 51, 3},      {4, 50, 399, 49, 400, 1},  {4, 1, 399, 0, 400, 3},
      {2, 600, 50, 601, 49, 1},  // already past the edge: still turns
      {0, 50, 50, 50, 50, 0},    {5, 50, 50, 50, 50, 5},    {-1, 50, 50, 50, 50, -1},
  };
  for (const auto& row : rows) {
    // A new window per row keeps one row's position and direction out of the next.
    Floating f;
    f.Place(row.left, row.top);
    f.state.direction = static_cast<std::int16_t>(row.direction);
    FloatStep(*f.form, f.state);
    EXPECT_EQ(f.At(), std::make_pair(row.wantLeft, row.wantTop))
        << "direction " << row.direction << " from " << row.left << "," << row.top;
    EXPECT_EQ(f.state.direction, row.wantDirection)
        << "direction " << row.direction << " from " << row.left << "," << row.top;
  }
}

// The first step reaches 0,0 but turns only sideways, to 2, which still goes up. The next step
// therefore ends at top -1 and turns to 3. At 2,0 the direction stays 3, because a picture moving
// down is not turned by the top edge.
TEST(FloatStep, CornerOvershootsByOnePixel) {
  Floating f;
  f.Place(1, 1);
  f.state.direction = 1;
  const std::vector<std::tuple<int, int, int>> want = {
      {0, 0, 2}, {1, -1, 3}, {2, 0, 3}, {3, 1, 3}};
  for (const auto& [left, top, direction] : want) {
    FloatStep(*f.form, f.state);
    EXPECT_EQ(f.At(), std::make_pair(left, top));
    EXPECT_EQ(f.state.direction, direction) << left << "," << top;
  }
}

TEST(FloatStep, NothingMovesUnlessPlaying) {
  Floating f;
  f.Place(50, 50);
  f.state.direction = 3;
  f.form->Video("imgPicture").SendCommand("stop");
  // Setting up the window has already moved the picture, so the count is compared with its value
  // before the step. This also catches a move to the same place, which the position would not
  // show.
  const auto moves = static_cast<fake::FakeControl&>(f.Video()).moves.size();
  FloatStep(*f.form, f.state);
  EXPECT_EQ(static_cast<fake::FakeControl&>(f.Video()).moves.size(), moves);
  EXPECT_EQ(f.state.direction, 3);
}

// The expected direction is the whole part of four times the random number, plus one: 0.2499 gives
// 0.9996 and so 1, 0.25 gives exactly 1 and so 2. Below 1.0 the result cannot exceed 4.
TEST(PickDirection, QuartersOfTheRandomRange) {
  const std::pair<double, int> rows[] = {
      {0.0, 1}, {0.2499, 1}, {0.25, 2}, {0.4999, 2}, {0.5, 3}, {0.75, 4}, {0.999999, 4}};
  for (const auto& [r, want] : rows) {
    fake::FakePlatform fake;
    fake.randoms = {r};
    SaverState state;
    PickDirection(fake, state);
    EXPECT_EQ(state.direction, want) << r;
  }
}

// The size is the frame times playsize tenths, 10 when unset, centred: 160 by 120 sits at (640 -
// 160) / 2 = 240 and (480 - 120) / 2 = 180. Values below 1 or unreadable count as 1, giving 16 by
// 12. At playsize 50 the 800 by 600 result exceeds the screen and is fitted to 640 by 480. A
// portrait frame of 120 by 160 fitted by height becomes 480 * 120 / 160 = 360 wide.
TEST(OpenVideo, SizingTable) {
  // The screen (and the maximised client area) is 640 x 480.
  struct Row {
    const char* settings;
    Size frame;
    Rect want;  // pixels
    // 1 where the picture must stand still, which includes zoomed clips that just reach one screen
    // edge.
    int fullScreen;
    // In thousandths of normal speed, so each playspeed tenth counts 100: 1 gives 100, 20 gives
    // 2000. The huge value is held at 100000.
    int speed;
  } rows[] = {
      {"", {160, 120}, {240, 180, 160, 120}, 0, 1000},
      {"playsize=5\r\n", {160, 120}, {280, 210, 80, 60}, 0, 1000},
      {"playsize=20\r\n", {200, 100}, {120, 140, 400, 200}, 0, 1000},
      // 21 fits the longer side: landscape by width, portrait by height.
      {"playsize=21\r\n", {160, 120}, {0, 0, 640, 480}, 1, 1000},
      {"playsize=21\r\n", {320, 180}, {0, 60, 640, 360}, 1, 1000},
      {"playsize=21\r\n", {120, 160}, {140, 0, 360, 480}, 1, 1000},
      // a landscape frame narrower than the screen ends up taller than it
      {"playsize=21\r\n", {320, 300}, {0, -60, 640, 600}, 1, 1000},
      {"playsize=21\r\n", {100, 100}, {0, -80, 640, 640}, 1, 1000},  // square counts as landscape
      // a zoom too large for the screen is fitted the same way
      {"playsize=50\r\n", {160, 120}, {0, 0, 640, 480}, 1, 1000},
      {"playsize=20\r\n", {400, 150}, {0, 120, 640, 240}, 1, 1000},
      // exactly as wide, or exactly as high, as the window: full screen, not resized
      {"playsize=20\r\n", {320, 100}, {0, 140, 640, 200}, 1, 1000},
      {"playsize=20\r\n", {100, 240}, {220, 0, 200, 480}, 1, 1000},
      // out-of-range values: never a zero size, never an overflow
      {"playsize=0\r\n", {160, 120}, {312, 234, 16, 12}, 0, 1000},
      {"playsize=-7\r\n", {160, 120}, {312, 234, 16, 12}, 0, 1000},
      {"playsize=99999999999\r\n", {160, 120}, {0, 0, 640, 480}, 1, 1000},
      {"playsize=x\r\n", {160, 120}, {312, 234, 16, 12}, 0, 1000},
      {"playspeed=1\r\n", {160, 120}, {240, 180, 160, 120}, 0, 100},
      {"playspeed=20\r\n", {160, 120}, {240, 180, 160, 120}, 0, 2000},
      {"playspeed=0\r\n", {160, 120}, {240, 180, 160, 120}, 0, 100},
      {"playspeed=-3\r\n", {160, 120}, {240, 180, 160, 120}, 0, 100},
      {"playspeed=99999999999\r\n", {160, 120}, {240, 180, 160, 120}, 0, 100000},
  };
  for (const auto& row : rows) {
    testing::Show show;
    show.Clip(row.frame);
    show.Settings(row.settings);
    Rect opened;
    // Registered before Run and taken early in the show, because a floating picture would have
    // left its opening place by the end.
    show.fake.At(1, [&] { opened = show.VideoPixels(); });
    show.Run(200);
    const std::string what = std::string(row.settings) + " frame " +
                             std::to_string(row.frame.width) + "x" + std::to_string(row.frame.height);
    EXPECT_EQ(opened, row.want) << what;
    EXPECT_EQ(show.Video().speed, row.speed) << what;
    // Allows for up to two moves made while opening; only more than that counts as floating.
    const bool floats = show.Video().moves.size() > 2;
    EXPECT_EQ(floats, row.fullScreen == 0) << what << ": full screen never floats";
  }
}

// The values are matched in lower case only: "No" and "YES" leave the sound on at 1000. mute=yes
// silences the clip even when avisound=yes asks for sound.
TEST(OpenVideo, Sound) {
  struct Row {
    const char* settings;
    int volume;
    bool muteOn;
  } rows[] = {
      {"", 1000, false},
      {"avisound=no\r\n", 0, false},
      {"avisound=No\r\n", 1000, false},
      {"mute=yes\r\n", 0, true},
      {"mute=YES\r\n", 1000, false},
      {"avisound=yes\r\nmute=yes\r\n", 0, true},
  };
  for (const auto& row : rows) {
    testing::Show show;
    show.Clip({160, 120});
    show.Settings(row.settings);
    show.Run(50);
    EXPECT_EQ(show.Video().volume, row.volume) << row.settings;
  }
}

}  // namespace
}  // namespace vantera
