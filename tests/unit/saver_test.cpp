// The saver window's show: start-up and stop order, the input rules, pacing, and the
// ways a show ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/saver_show.h"

namespace vantera {
namespace {

using testing::Show;
using Lines = std::vector<std::string>;

// Plays whole shows in virtual time on the fake platform and judges them by what they leave
// behind: the call log, the cursor count, the recorded window moves and the end time. A test sets
// up clip, settings and timed input before it calls Run, because Run carries the show through to
// its end or its time limit. Calls then picks the log lines that begin with given words, such as
// these, so order can be compared without unrelated calls.
const std::initializer_list<std::string_view> kLifecycle = {
    "CreateForm", "Maximise", "Show(", "SetWindowPos", "SetSysModalWindow", "ShowCursor",
    "video.", "SetBackColour", "InputEnabled", "EndProgram"};

// The cursor count starts at 0 and each hide takes one off, so the two hides give -1 and -2 and
// stopping needs two shows to reach 0 again. The stored playspeed of 15 reaches the video as 1500.
// The picture becomes visible only after its speed, zoom and background are set.
TEST(SaverShow, StartsAndStopsInOrder) {
  Show show;
  show.Clip({160, 120});
  show.Settings("backcolor=FF0000\r\nplayspeed=15\r\n");
  show.fake.KeyAt(500, 'A', 'a');
  ASSERT_TRUE(show.Run());
  EXPECT_EQ(show.fake.Calls(kLifecycle),
            (Lines{
                "ShowCursor(0)=-1",
                "CreateForm(frmSaver)",
                "Maximise(frmSaver)",
                "Show(frmSaver)",
                "SetWindowPos(frmSaver,TOPMOST)",
                "SetSysModalWindow(frmSaver)",
                "ShowCursor(0)=-2",
                "video.clip(/win/vantera/~~flogo.avi)",
                "video.speed(1500)",
                "video.zoom(100)",
                "SetBackColour(frmSaver,FF0000)",
                "video.visible(1)",
                "video.command(play repeat)",
                // the key
                "InputEnabled(frmSaver,0)",
                "ShowCursor(1)=-1",
                "ShowCursor(1)=0",
                "video.command(stop)",
                "video.visible(0)",
                "video.command(close)",
                "EndProgram",
            }));
  EXPECT_EQ(show.fake.cursorCount, 0);
  // Run stores endedAt before it returns true, so the assertion on Run makes this dereference
  // valid.
  EXPECT_EQ(*show.endedAt, 501) << "the stop sequence yields once";
}

TEST(SaverShow, StopSequenceStopsSoundAroundTheVideo) {
  // CD and music stop before the clip, the waveform sound after it.
  Show show;
  show.Clip({160, 120});
  show.Settings("cdaudio=yes\r\nmidifile=tune.mid\r\n");
  show.fake.AddFile(show.fake.DataDir() + "/tune.mid", "MThd");
  show.fake.MouseDownAt(400);
  ASSERT_TRUE(show.Run());
  const Lines log = show.fake.log;
  // The position in the log serves as the time of a call. A line that is not found gets
  // log.size(), so a missing close would make a sound call after the stop fail the check.
  const auto at = [&](std::string_view line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  const auto stopped = at("InputEnabled(frmSaver,0)");
  const auto videoStop = at("video.command(stop)");
  const auto videoClose = at("video.command(close)");
  ASSERT_LT(stopped, videoStop);
  for (std::ptrdiff_t i = stopped; i < static_cast<std::ptrdiff_t>(log.size()); ++i) {
    if (log[i].starts_with("mci(")) {
      EXPECT_LT(i, videoStop) << log[i];
    }
    if (log[i].starts_with("sndPlaySound(")) {
      EXPECT_GT(i, videoClose) << log[i];
    }
  }
  EXPECT_EQ(log.back(), "EndProgram");
}

// A move is a jump when it lies more than 2 pixels from the previous one on either axis. The drift
// row covers 6 pixels in steps of 2 and so never ends the show. A coordinate of 0 means that no
// position is recorded yet: after (0, 100) the move to (50, 50) only records.
TEST(SaverShow, InputRules) {
  struct Move {
    double x, y;
  };
  struct Row {
    const char* name;
    const char* settings;
    std::vector<Move> moves;
    int key;     // 0: none
    int button;  // 0: none
    bool ends;
  } rows[] = {
      {"first move only records", "", {{500, 400}}, 0, 0, false},
      {"2 pixels is no jump", "", {{100, 100}, {102, 98}}, 0, 0, false},
      {"slow drift never ends", "", {{100, 100}, {102, 100}, {104, 101}, {106, 103}}, 0, 0, false},
      {"3 pixels on x ends", "", {{100, 100}, {103, 100}}, 0, 0, true},
      {"3 pixels on y ends", "", {{100, 100}, {100, 97}}, 0, 0, true},
      {"measured unrounded", "", {{100, 100}, {102.6, 100}}, 0, 0, true},
      {"x = 0 stays unset", "", {{0, 100}, {50, 50}}, 0, 0, false},
      {"y = 0 stays unset", "", {{100, 0}, {300, 300}}, 0, 0, false},
      {"mousemove=1 ignores jumps", "mousemove=1\r\n", {{100, 100}, {300, 300}, {5, 5}}, 0, 0, false},
      {"mousemove=yes is not 1", "mousemove=yes\r\n", {{100, 100}, {300, 300}}, 0, 0, true},
      {"key ends", "", {}, 'Q', 0, true},
      {"button ends", "", {}, 0, 2, true},
      {"mousemove=1 key still ends", "mousemove=1\r\n", {}, 0x10 /* Shift */, 0, true},
      {"mousemove=1 button still ends", "mousemove=1\r\n", {}, 0, 1, true},
  };
  for (const auto& row : rows) {
    Show show;
    show.Clip({160, 120});
    show.Settings(row.settings);
    // Each move gets its own millisecond, and the key or button follows them. Two moves run at 300
    // and 301 and leave t at 302, so the end may come no later than 303.
    std::int64_t t = 300;
    for (const auto& m : row.moves) show.fake.MouseMoveAt(t++, m.x, m.y);
    if (row.key) show.fake.KeyAt(t, row.key);
    if (row.button) show.fake.MouseDownAt(t, row.button);
    EXPECT_EQ(show.Run(1000), row.ends) << row.name;
    if (row.ends) {
      EXPECT_LE(*show.endedAt, t + 1) << row.name;
      EXPECT_EQ(show.fake.cursorCount, 0) << row.name;
    } else {
      // A show cut off by the limit has not run its stop sequence, so its cursor is still hidden.
      EXPECT_LT(show.fake.cursorCount, 0) << row.name;
    }
  }
}

// When, in milliseconds of virtual time, the video window moved after the show began.
std::vector<std::int64_t> MoveTimes(Show& show, std::int64_t from, std::int64_t to) {
  // The callbacks are stored in the fake and can outlive this call, so they share ownership of the
  // list and the counter. They hold the show by reference, so it must outlive them.
  auto times = std::make_shared<std::vector<std::int64_t>>();
  auto last = std::make_shared<std::size_t>(0);
  for (std::int64_t t = from; t < to; ++t)
    show.fake.At(t, [&show, times, last, t] {
      // The first sample only sets the count, so that sizing and centring are not taken for steps.
      // With counts of 2, 2 and 3 at 200, 201 and 202, only 202 is recorded.
      const std::size_t n = show.Video().moves.size();
      if (*last && n > *last) times->push_back(t);
      *last = n;
    });
  show.Run(to);
  return *times;
}

// The leading number counts: 5x gives 5 and so 6 yields, abc gives 0 and no movement. Negative
// values come down to one yield per step. The gaps are measured in milliseconds, so the test
// relies on a yield moving the virtual clock by 1 ms.
TEST(SaverShow, PacingIsFloatSpeedPlusOneYieldsPerStep) {
  struct Row {
    const char* floatspeed;
    int interval;  // yields between steps; 0: never moves
  } rows[] = {
      {"2", 3}, {"1", 2}, {"7", 8}, {"0", 0}, {"401", 0}, {"abc", 0}, {"5x", 6},
      {"-3", 1},  // at least one yield per pass, so input is always taken
      // Held within range before any arithmetic: no overflow, whatever is stored.
      {"2147483647", 0}, {"99999999999999999999", 0}, {"-2147483648", 1},
  };
  for (const auto& row : rows) {
    Show show;
    show.Clip({160, 120});
    show.Settings(std::string("floatspeed=") + row.floatspeed + "\r\n");
    const auto yieldsBefore = show.fake.yields;
    const auto times = MoveTimes(show, 200, 300);
    if (row.interval == 0) {
      EXPECT_TRUE(times.empty()) << row.floatspeed;
      continue;
    }
    ASSERT_GE(times.size(), 5u) << row.floatspeed;
    for (std::size_t i = 1; i < times.size(); ++i)
      ASSERT_EQ(times[i] - times[i - 1], row.interval) << row.floatspeed << " step " << i;
    (void)yieldsBefore;
  }
}

// A settings file that is there but cannot be read would drop the password: the show
// ends at once, says why on stderr and never asks for the password it could not read.
TEST(SaverShow, UnreadableSettingsEndTheShowAtOnce) {
  Show show;
  show.Clip({160, 120});
  show.Settings("password=secret\r\n");
  // The file stays in place and only reading it fails, which sets this case apart from a show
  // without settings.
  show.fake.unreadable.insert(show.fake.DataDir() + "/settings.ini");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(show.Run());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("settings.ini cannot be read"), std::string::npos) << err;
  EXPECT_EQ(show.fake.Calls({"ShowModal"}), Lines{});
  EXPECT_EQ(show.fake.cursorCount, 0);
  EXPECT_LE(show.endedAt.value_or(99), 1);  // before the show began
}

TEST(SaverShow, MissingClipEndsAtOnceWithoutPrompt) {
  Show show;
  show.Settings("password=secret\r\n");
  ASSERT_TRUE(show.Run());
  // The prefix video.command would catch a play as well, so this list also shows that the clip was
  // never started, although the stop sequence ran.
  EXPECT_EQ(show.fake.Calls({"CreateForm", "ShowModal", "video.command"}),
            (Lines{"CreateForm(frmSaver)", "video.command(stop)", "video.command(close)"}));
  EXPECT_EQ(show.fake.cursorCount, 0);
  EXPECT_LE(*show.endedAt, 1);
}

TEST(SaverShow, InputIsOffWhileTheShowEnds) {
  // The stop sequence yields once; a second key and a jump arriving then are dropped
  // instead of starting the end a second time.
  Show show;
  show.Clip({160, 120});
  show.fake.KeyAt(300, 'A');
  // This key and the moves fall on the millisecond after the first key, when the stop sequence
  // yields. Two moves are needed because a first one only records; the second would be a jump if
  // input were still on.
  show.fake.KeyAt(301, 'B');
  show.fake.MouseMoveAt(301, 10, 10);
  show.fake.MouseMoveAt(301, 200, 200);
  ASSERT_TRUE(show.Run());
  EXPECT_EQ(show.fake.Calls({"InputEnabled", "key dropped", "EndProgram"}),
            (Lines{"InputEnabled(frmSaver,0)", "key dropped", "EndProgram"}));
  EXPECT_EQ(show.fake.Calls({"ShowCursor(1)"}).size(), 2u);
}

TEST(SaverShow, PasswordCancelWrongThenRight) {
  Show show;
  show.Clip({160, 120});
  show.Settings("password=secret\r\n");
  auto& f = show.fake;
  f.KeyAt(300, 'A', 'a');               // prompt
  f.KeyAt(310, 27, 27);                 // Escape: cancelled, the show resumes
  f.MouseMoveAt(400, 100, 100);         // only records
  f.MouseMoveAt(401, 200, 200);         // a jump: prompt again
  f.TypeAt(410, "nope\r");              // wrong: the notice
  f.ClickAt(500, "frmError", "cmdOK");  // notice closed, the show resumes
  f.MouseDownAt(600);                   // prompt a third time
  f.TypeAt(610, "secret\r");            // right: the show ends
  ASSERT_TRUE(show.Run(5000));
  // A resumed show hides the cursor once, to -1, where the start had taken it to -2. So the first
  // prompt needs two shows to get back to 0 and the later ones need one.
  const Lines resume = {"SetWindowPos(frmSaver,TOPMOST)", "SetSysModalWindow(frmSaver)",
                        "ShowCursor(0)=-1", "InputEnabled(frmSaver,1)"};
  Lines want = {"InputEnabled(frmSaver,0)", "ShowCursor(1)=-1", "ShowCursor(1)=0",
                "ShowModal(frmEnterPass)"};
  want.insert(want.end(), resume.begin(), resume.end());
  want.insert(want.end(), {"InputEnabled(frmSaver,0)", "ShowCursor(1)=0", "ShowModal(frmEnterPass)",
                           "ShowModal(frmError)"});
  want.insert(want.end(), resume.begin(), resume.end());
  want.insert(want.end(), {"InputEnabled(frmSaver,0)", "ShowCursor(1)=0", "ShowModal(frmEnterPass)",
                           "video.command(stop)", "EndProgram"});
  // The dialogs also put their windows on top and make them system modal. Those calls, with form
  // names beginning with frmE, are dropped so that only the saver's own remain.
  const auto after = [&](const Lines& all) {
    // From the first key on, the saver's own steps and the dialogs it opens.
    const auto first = std::find(all.begin(), all.end(), "InputEnabled(frmSaver,0)");
    Lines out;
    for (auto it = first; it != all.end(); ++it)
      if (!it->starts_with("SetWindowPos(frmE") && !it->starts_with("SetSysModalWindow(frmE"))
        out.push_back(*it);
    return out;
  };
  EXPECT_EQ(after(f.Calls({"InputEnabled", "ShowCursor", "ShowModal", "SetWindowPos",
                           "SetSysModalWindow", "video.command(stop)", "EndProgram"})),
            want);
  EXPECT_EQ(f.cursorCount, 0);
}

// A playsize of 10 is the clip's own size, so 40 makes 160 pixels 640, the width of the screen,
// and leaves no room to move. In the last two rows floatspeed=1 alone would have moved the video.
TEST(SaverShow, StillAndFullScreenVideosNeverMove) {
  struct Row {
    const char* settings;
    Size frame;
  } rows[] = {
      {"floatspeed=401\r\n", {160, 120}},
      {"playsize=21\r\nfloatspeed=1\r\n", {160, 120}},
      {"playsize=40\r\nfloatspeed=1\r\n", {160, 100}},  // exactly as wide as the screen
  };
  for (const auto& row : rows) {
    Show show;
    show.Clip(row.frame);
    show.Settings(row.settings);
    EXPECT_FALSE(show.Run(600)) << row.settings;
    const Rect at = show.VideoPixels();
    EXPECT_EQ(show.Video().moves.back(), show.Video().Bounds()) << row.settings;
    EXPECT_LE(show.Video().moves.size(), 2u) << row.settings << " only sized and centred";
    EXPECT_EQ(at.left, (640 - at.width) / 2) << row.settings;
    EXPECT_TRUE(show.Video().Visible()) << row.settings;
  }
}

// The outline needs a still video below full screen and no border key: both no and YES take it
// away. A moving or full-screen video makes no border call at all.
TEST(SaverShow, StillVideoFrame) {
  struct Row {
    const char* settings;
    Lines border;
    bool outline;
  } rows[] = {
      {"floatspeed=401\r\n", {"video.border(0)", "video.border(1)"}, true},
      {"floatspeed=401\r\nborder=no\r\n", {"video.border(0)"}, false},
      {"floatspeed=401\r\nborder=YES\r\n", {"video.border(0)"}, false},
      {"floatspeed=2\r\n", {}, false},
      {"floatspeed=401\r\nplaysize=21\r\n", {}, false},
  };
  for (const auto& row : rows) {
    Show show;
    show.Clip({160, 120});
    show.Settings(row.settings);
    show.Run(300);
    EXPECT_EQ(show.fake.Calls({"video.border"}), row.border) << row.settings;
    const auto& lines = show.fake.Open("frmSaver").lines;
    if (!row.outline) {
      EXPECT_TRUE(lines.empty()) << row.settings;
      continue;
    }
    // Sunken, one pixel outside the video at (240, 180) 160 x 120, in twips.
    ASSERT_EQ(lines.size(), 4u);
    // The centred video spans 240 to 400 across and 180 to 300 down. The outline therefore runs
    // from 239 to 400 and from 179 to 300, at 15 twips per pixel, with the top edge dark and the
    // bottom edge light.
    EXPECT_EQ(lines[0], (fake::DrawnLine{239 * 15, 179 * 15, 400 * 15, 179 * 15,
                                         colours::kShadow, Unit::Twips}));
    EXPECT_EQ(lines[2], (fake::DrawnLine{239 * 15, 300 * 15, 400 * 15, 300 * 15,
                                         colours::kHighlight, Unit::Twips}));
    // A repaint (after anything covered the window) brings the outline back.
    const auto drawn = lines;
    show.fake.Open("frmSaver").Repaint();
    EXPECT_EQ(show.fake.Open("frmSaver").lines, drawn);
  }
}

// Red is the lowest byte of the hexadecimal value, so 80 is a half-bright red and FF8000 is full
// blue with half green.
TEST(SaverShow, BackgroundColour) {
  struct Row {
    const char* settings;
    Colour colour;
  } rows[] = {
      {"", colours::kBlack},
      {"backcolor=\r\n", colours::kBlack},
      {"backcolor=FF8000\r\n", 0xFF8000},
      {"backcolor=80\r\n", 0x80},
  };
  for (const auto& row : rows) {
    Show show;
    show.Clip({160, 120});
    show.Settings(row.settings);
    show.Run(300);
    EXPECT_EQ(show.fake.Open("frmSaver").BackColour(), row.colour) << row.settings;
  }
}

TEST(SaverShow, UnplayableClipLeavesTheShowRunningUntilInput) {
  // The file is there but does not open: nothing moves, and input still ends the show.
  Show show;
  // Clip would also have recorded a frame size; here the fake has only the file. A missing clip
  // ends the show at once, but this one runs on until the jump of 20 pixels at 401.
  show.fake.AddFile(show.ClipPath(), "not a video");
  show.fake.MouseMoveAt(400, 100, 100);
  show.fake.MouseMoveAt(401, 120, 100);
  ASSERT_TRUE(show.Run());
  EXPECT_EQ(*show.endedAt, 402);
  EXPECT_EQ(show.fake.cursorCount, 0);
}

}  // namespace
}  // namespace vantera
