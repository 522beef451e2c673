// The prompt and the notice inside a whole show: what the saver does around them for
// each outcome, with the pointer count and the saver's input checked at every stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace vantera
