// The wrong-password notice frmError on the fake's virtual timeline; it opens at 0 ms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "password/error.h"

namespace vantera {
namespace {

struct Notice {
  fake::FakePlatform fake;
  Program program{fake.platform()};
  std::int64_t closedAt = -1;
  void Show() {
    ShowWrongPasswordNotice(program);
    closedAt = fake.Now();
  }
  fake::FakeForm& Dialog() { return fake.Open("frmError"); }
};

// The notice closes 15 s after it shows whatever happens before; only OK and the close
// command end it earlier.
TEST(ErrorNotice, ClosesAtFifteenSecondsWhateverIsTyped) {
  struct Row {
    const char* what;
    std::function<void(Notice&)> script;
    std::int64_t closesAt;
  } rows[] = {
      {"untouched", [](auto&) {}, 15000},
      {"letters, Backspace, cursor keys, pointer and buttons",
       [](Notice& n) {
         n.fake.TypeAt(1000, "secret");
         n.fake.TypeAt(14000, "x");
         n.fake.KeyAt(14500, 8, 8);
         n.fake.KeyAt(14600, 0x25);
         n.fake.MouseMoveAt(14700, 5, 5);
         n.fake.MouseMoveAt(14701, 200, 100);
         n.fake.MouseDownAt(14800);
         n.fake.ClickAt(14900, "frmError", "Label1");
       },
       15000},
      {"OK at 3 s", [](Notice& n) { n.fake.ClickAt(3000, "frmError", "cmdOK"); }, 3000},
      {"close command at 4 s",
       [](Notice& n) { n.fake.At(4000, [&n] { n.Dialog().events.CloseCommand(); }); }, 4000},
  };
  for (const auto& row : rows) {
    Notice n;
    row.script(n);
    n.Show();
    EXPECT_EQ(n.closedAt, row.closesAt) << row.what;
    EXPECT_EQ(n.fake.Calls({"frmError.Timer1"}),
              (std::vector<std::string>{"frmError.Timer1.on", "frmError.Timer1.off"}))
        << row.what;
  }
}

// Auto-close armed, centred, pinned: in that order, before the notice shows. Ten
// milliseconds in, the focus moves to OK once and the focus timer stops.
TEST(ErrorNotice, CreationOrderAndFocusToOkAfterTenMilliseconds) {
  Notice n;
  bool timer2At9 = false, timer2At11 = true, okAt11 = false;
  n.fake.At(1, [&] { n.Dialog().focused = nullptr; });
  n.fake.At(9, [&] { timer2At9 = n.Dialog().Ctl("Timer2").Enabled(); });
  n.fake.At(11, [&] {
    timer2At11 = n.Dialog().Ctl("Timer2").Enabled();
    okAt11 = n.Dialog().Ctl("cmdOK").HasFocus();
    n.Dialog().focused = nullptr;
  });
  bool okAt100 = true;
  n.fake.At(100, [&] { okAt100 = n.Dialog().Ctl("cmdOK").HasFocus(); });
  n.fake.ClickAt(200, "frmError", "cmdOK");
  n.Show();
  EXPECT_TRUE(timer2At9);
  EXPECT_FALSE(timer2At11);
  EXPECT_TRUE(okAt11);
  EXPECT_FALSE(okAt100) << "the focus is moved once per showing";
  const auto calls = n.fake.Calls({"CreateForm", "frmError.Timer1.on", "MoveTo",
                                   "SetWindowPos", "SetSysModalWindow", "ShowModal"});
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "CreateForm(frmError)", "frmError.Timer1.on", "MoveTo(frmError,2573,2310)",
                       "SetWindowPos(frmError,TOPMOST)", "SetSysModalWindow(frmError)",
                       "ShowModal(frmError)"}));
}

// Every paint draws the groove: rows 87 and 88 from x 16 to 273.
TEST(ErrorNotice, EveryPaintDrawsTheSeparator) {
  using L = fake::DrawnLine;
  const std::vector<L> expected{{16, 87, 273, 87, colours::kShadow, Unit::Pixels},
                                {16, 88, 273, 88, colours::kHighlight, Unit::Pixels}};
  Notice n;
  std::vector<L> first, again;
  n.fake.At(10, [&] { first = n.Dialog().lines; });
  n.fake.At(20, [&] {
    n.Dialog().Repaint();
    again = n.Dialog().lines;
  });
  n.fake.ClickAt(30, "frmError", "cmdOK");
  n.Show();
  EXPECT_EQ(first, expected);
  EXPECT_EQ(again, expected);
}

}  // namespace
}  // namespace vantera
