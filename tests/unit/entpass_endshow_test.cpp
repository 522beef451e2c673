// The prompt and the notice inside a whole show: what the saver does around them for
// each outcome, with the pointer count and the saver's input checked at every stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "password/guesses.h"
#include "unit/saver_show.h"

namespace vantera {
namespace {

using testing::Show;

// The saver and the dialogs as the user would notice them at one moment.
struct Seen {
  bool prompt = false, notice = false, saverInput = false;
  int cursor = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{prompt " << s.prompt << ", notice " << s.notice << ", saver input "
            << s.saverInput << ", pointer count " << s.cursor << "}";
}

struct PasswordShow : Show {
  std::vector<std::pair<std::int64_t, Seen>> seen;

  PasswordShow() {
    Clip({160, 120});
    Settings("password=Secret1\r\nmidifile=tune.mid\r\n");
    fake.AddFile(fake.DataDir() + "/tune.mid", "MThd");
    fake.onMci = [](std::string_view command, std::string& reply) {
      if (command == "status midifile mode") reply = "playing";
      return mci::kOk;
    };
  }
  void LookAt(std::int64_t t) {
    fake.At(t, [this, t] {
      Seen s;
      s.prompt = fake.FindForm("frmEnterPass") != nullptr;
      s.notice = fake.FindForm("frmError") != nullptr;
      s.saverInput = fake.Open("frmSaver").InputEnabled();
      s.cursor = fake.cursorCount;
      seen.emplace_back(t, s);
    });
  }
  // A quick pointer jump: the first move records, the second ends the show.
  void JumpAt(std::int64_t t) {
    fake.MouseMoveAt(t, 100, 100);
    fake.MouseMoveAt(t + 1, 110, 100);
  }
  std::vector<std::string> Pins() const {
    return fake.Calls({"SetWindowPos", "SetSysModalWindow", "Close(", "ShowModal("});
  }
};

constexpr Seen kShowing{false, false, true, -2};
constexpr Seen kPrompting{true, false, false, 0};
constexpr Seen kNoticing{false, true, false, 0};
constexpr Seen kResumed{false, false, true, -1};

TEST(EndShowWithPassword, RightPasswordStopsAndEnds) {
  PasswordShow show;
  show.LookAt(500);
  show.JumpAt(1000);
  show.LookAt(1500);
  show.fake.TypeAt(2000, "Secret1");
  show.fake.KeyAt(2100, 0x0D, 13);
  ASSERT_TRUE(show.Run(60000));
  EXPECT_EQ(show.seen, (decltype(show.seen){{500, kShowing}, {1500, kPrompting}}));
  EXPECT_GE(*show.endedAt, 2100);
  EXPECT_LT(*show.endedAt, 2200);
  EXPECT_EQ(show.fake.cursorCount, 0) << "the pointer is visible when the program ends";
  const auto tail = show.fake.Calls({"Close(", "mci(stop", "mci(close", "video.command", "EndProgram"});
  EXPECT_EQ(tail, (std::vector<std::string>{"video.command(play repeat)", "Close(frmEnterPass)", "mci(stop midifile)=0",
                                            "mci(close midifile)=0", "video.command(stop)",
                                            "video.command(close)", "EndProgram"}));
}

// Escape, the time-out and a wrong password all resume the show: pinned again, pointer
// hidden, input back; the next move only records, a second jump brings the prompt back.
TEST(EndShowWithPassword, CancelTimeoutAndWrongPasswordResume) {
  struct Row {
    const char* what;
    std::function<void(PasswordShow&)> answer;  // the prompt opens at 1001
    std::int64_t resumedBy;
    std::vector<std::pair<std::int64_t, Seen>> expected;  // besides the first look at 500
  } rows[] = {
      {"Escape", [](auto& s) { s.fake.KeyAt(2000, 0x1B, 27); }, 2000, {}},
      {"Cancel", [](auto& s) { s.fake.ClickAt(2000, "frmEnterPass", "cmdCancel"); }, 2000, {}},
      {"time-out", [](auto& s) { s.LookAt(15000); }, 1001 + 15000, {{15000, kPrompting}}},
      {"wrong password, notice times out",
       [](auto& s) {
         s.fake.TypeAt(2000, "secret1");
         s.fake.KeyAt(2100, 0x0D, 13);
         s.LookAt(2200);
         s.LookAt(17000);
       },
       2100 + 15000,
       {{2200, kNoticing}, {17000, kNoticing}}},
      {"wrong password, notice closed with OK",
       [](auto& s) {
         s.fake.TypeAt(2000, "Secret1 ");
         s.fake.KeyAt(2100, 0x0D, 13);
         s.LookAt(2200);
         s.fake.ClickAt(3000, "frmError", "cmdOK");
       },
       3000,
       {{2200, kNoticing}}},
  };
  for (const auto& row : rows) {
    PasswordShow show;
    show.LookAt(500);
    show.JumpAt(1000);
    row.answer(show);
    const std::int64_t r = row.resumedBy;
    show.LookAt(r + 10);
    // One small move only records the position; the next jump asks again.
    show.fake.MouseMoveAt(r + 20, 300, 300);
    show.LookAt(r + 21);
    show.fake.MouseMoveAt(r + 30, 301, 301);
    show.LookAt(r + 31);
    show.fake.MouseMoveAt(r + 40, 320, 301);
    show.LookAt(r + 41);
    show.fake.KeyAt(r + 50, 0x1B, 27);
    show.LookAt(r + 60);
    EXPECT_FALSE(show.Run(r + 100)) << row.what << ": the show still runs";

    auto expected = row.expected;
    expected.insert(expected.begin(), {500, kShowing});
    for (auto [t, s] : std::vector<std::pair<std::int64_t, Seen>>{
             {r + 10, kResumed}, {r + 21, kResumed}, {r + 31, kResumed},
             {r + 41, kPrompting}, {r + 60, kResumed}})
      expected.emplace_back(t, s);
    std::sort(expected.begin(), expected.end(),
              [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(show.seen, expected) << row.what;

    // The saver is pinned again after each dialog has closed.
    const auto pins = show.Pins();
    const auto lastClose = std::find_if(pins.rbegin(), pins.rend(), [](const std::string& l) {
      return l.starts_with("Close(frm");
    });
    ASSERT_NE(lastClose, pins.rend()) << row.what;
    const std::vector<std::string> after(lastClose.base(), pins.end());
    EXPECT_EQ(after, (std::vector<std::string>{"SetWindowPos(frmSaver,TOPMOST)",
                                               "SetSysModalWindow(frmSaver)"}))
        << row.what;
  }
}

// While a dialog is open the show loop stands still, but the clip keeps playing and the
// music poll keeps ticking every 5 seconds.
TEST(EndShowWithPassword, DialogSuspendsTheLoopNotTheMedia) {
  PasswordShow show;
  show.JumpAt(1000);
  std::size_t movesAtOpen = 0, movesBeforeClose = 0, pollsAtOpen = 0, pollsBeforeClose = 0;
  std::string modeWhileOpen;
  auto polls = [&] {
    return static_cast<std::size_t>(std::count(show.fake.mciCommands.begin(),
                                               show.fake.mciCommands.end(),
                                               "status midifile mode"));
  };
  show.fake.At(1002, [&] {
    movesAtOpen = show.Video().moves.size();
    pollsAtOpen = polls();
  });
  show.fake.TypeAt(10000, "x");  // keeps the prompt open past 15 s
  show.fake.At(13000, [&] {
    movesBeforeClose = show.Video().moves.size();
    pollsBeforeClose = polls();
    modeWhileOpen = show.Video().Mode();
  });
  show.fake.KeyAt(13001, 0x1B, 27);
  EXPECT_FALSE(show.Run(14000));
  EXPECT_EQ(movesBeforeClose, movesAtOpen) << "the video did not float while the prompt was open";
  EXPECT_EQ(modeWhileOpen, "playing");
  EXPECT_EQ(pollsBeforeClose - pollsAtOpen, 2u) << "polls at about 6 s and 11 s";
  EXPECT_GT(show.Video().moves.size(), movesBeforeClose) << "floating goes on after the resume";
}

// Guessing slowed down: a user who guesses again and again, as fast as the windows let
// them. Every 10 ms the script looks: a prompt gets the next guess and Enter, a notice
// is noted and dismissed with OK, the bare show gets a pointer jump.
struct Guesser {
  PasswordShow show;
  std::vector<std::string> guesses;
  std::size_t next = 0;
  bool typed = false, noticed = false;
  std::int64_t enteredAt = 0;
  std::vector<std::int64_t> waits;  // from each wrong Enter to its notice
  bool leaveNotice = false;          // the last notice is left to close by itself
  std::optional<std::int64_t> noticeClosedAt, noticeShownAt;

  void Drive(std::int64_t t) {
    show.fake.At(t, [this, t] {
      // The next look first: what this one does may run a modal loop that does not
      // come back before the look after it.
      Drive(t + 10);
      auto& f = show.fake;
      if (f.FindForm("frmEnterPass")) {
        if (!typed && next < guesses.size()) {
          typed = true;
          noticed = false;
          f.Type(guesses[next++]);
          enteredAt = f.Now();
          f.PressKey(0x0D, 13);
        }
      } else if (f.FindForm("frmError")) {
        if (!noticed) {
          noticed = true;
          waits.push_back(f.Now() - enteredAt);
          noticeShownAt = f.Now();
        }
        if (!(leaveNotice && next == guesses.size())) f.Click("frmError", "cmdOK");
      } else if (f.Open("frmSaver").InputEnabled()) {
        if (noticed && noticeShownAt && !noticeClosedAt && next == guesses.size()) noticeClosedAt = f.Now();
        if (next < guesses.size()) {
          typed = false;
          f.MoveMouse(100, 100);
          f.MoveMouse(110, 100);
        }
      }
    });
  }
};

TEST(EndShowWithPassword, GuessesSlowDownFromTheFourthWrongOne) {
  Guesser g;
  for (int i = 0; i < 9; ++i) g.guesses.push_back("guess" + std::to_string(i));
  g.guesses.push_back("Secret1");
  g.Drive(1000);
  ASSERT_TRUE(g.show.Run(400000));
  // Three at once, then 1, 2, 4, 8, 16 s and the cap of 30 s (the script looks every
  // 10 ms, so each figure may be up to 20 ms late).
  const std::int64_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000};
  ASSERT_EQ(g.waits.size(), std::size(expected));
  for (std::size_t i = 0; i < g.waits.size(); ++i) {
    EXPECT_GE(g.waits[i], expected[i]) << "wrong password " << i + 1;
    EXPECT_LE(g.waits[i], expected[i] + 20) << "wrong password " << i + 1;
  }
  // The right password is never delayed: the show ends as soon as it is entered.
  ASSERT_TRUE(g.show.endedAt);
  EXPECT_LE(*g.show.endedAt - g.enteredAt, 20);
  EXPECT_EQ(g.show.fake.cursorCount, 0);
  EXPECT_FALSE(g.show.fake.busy) << "the busy pointer stays after a wait";
}

// The notice's own 15 seconds start when it shows, after the wait; a cancelled prompt
// does not reset the count (only the end of the show does).
TEST(EndShowWithPassword, WaitDoesNotCountAgainstTheNoticeAndCancelKeepsTheCount) {
  Guesser g;
  g.guesses = {"a", "b", "c", "\x1b", "d"};
  g.leaveNotice = true;
  g.Drive(1000);
  // "\x1b" is typed as Escape: a cancellation between the third and the fourth wrong one.
  EXPECT_FALSE(g.show.Run(120000));
  ASSERT_EQ(g.waits.size(), 4u);
  EXPECT_GE(g.waits[3], 1000) << "the cancel reset the count";
  EXPECT_LE(g.waits[3], 1020);
  ASSERT_TRUE(g.noticeShownAt && g.noticeClosedAt);
  EXPECT_GE(*g.noticeClosedAt - *g.noticeShownAt, 15000);
  EXPECT_LE(*g.noticeClosedAt - *g.noticeShownAt, 15020);
}

TEST(GuessPace, WaitsDoubleFromTheFourthUpToThirtySeconds) {
  GuessPace pace;
  std::vector<int> waits;
  for (int i = 0; i < 12; ++i) waits.push_back(pace.WrongPassword());
  EXPECT_EQ(waits, (std::vector<int>{0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000}));
  EXPECT_EQ(pace.WrongInARow(), 12);
}

}  // namespace
}  // namespace vantera
