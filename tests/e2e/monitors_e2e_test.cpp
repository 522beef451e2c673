// The show on a display of two monitors (two Xinerama heads of one screen): both heads
// in the background colour, the pointer hidden over both, the clip floating on the
// primary only, the prompt centred on it, and a head resized during the show.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kRed = 0xff0000;  // backcolor 0000FF
constexpr int kClipTolerance = 40;
constexpr int kPromptWidth = 265, kPromptHeight = 138;

class TwoHeads : public E2eTest {
 protected:
  TwoHeads() { heads = {{800, 600, 24}, {640, 480, 24}}; }

  std::optional<WindowInfo> Prompt(Process& show) {
    return WaitForWindow(show, 5s, [](const WindowInfo& w) {
      return w.width == kPromptWidth && w.height == kPromptHeight;
    });
  }
};

TEST_F(TwoHeads, BothHeadsAreCoveredAndTheShowKeepsToThePrimary) {
  Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(kGreen, 160, 120), "~~flogo.avi");
  WriteSettings(p, {{"password", "pw"}, {"backcolor", "0000FF"}, {"floatspeed", "1"}});
  MoveTo(1100, 300);  // over the second head
  Process& show = Start(p, {"/s"});

  ASSERT_TRUE(WaitUntil([&] { return GrabHead(1).AllNear(kRed, 2); }, 10s))
      << "the second head is not covered:\n" << show.Output();
  EXPECT_FALSE(PointerVisible()) << "the pointer shows over the second head";
  ASSERT_TRUE(WaitUntil([&] { return GrabHead(0).FindColour(kGreen, kClipTolerance).has_value(); }, 10s))
      << "the clip does not play:\n" << show.Output();
  // The clip floats and bounces on the primary and never reaches the second head.
  int leftmost = 800, rightmost = 0;
  for (int i = 0; i < 25; ++i) {
    const Image second = GrabHead(1);
    EXPECT_FALSE(second.FindColour(kGreen, kClipTolerance)) << "the clip is on the second head";
    EXPECT_COLOUR_NEAR(second.at(0, 0), kRed, 2);
    EXPECT_COLOUR_NEAR(second.at(639, 479), kRed, 2);
    if (const auto box = GrabHead(0).FindColour(kGreen, kClipTolerance)) {
      leftmost = std::min(leftmost, box->left);
      rightmost = std::max(rightmost, box->right);
    }
    Sleep(80ms);
  }
  EXPECT_LT(leftmost, rightmost) << "the clip does not float";
  EXPECT_LE(rightmost, 800);
  const Image first = GrabHead(0);
  EXPECT_COLOUR_NEAR(first.at(0, 0), kRed, 2);
  EXPECT_COLOUR_NEAR(first.at(799, 599), kRed, 2);

  // The prompt on the primary's centre; the second head stays covered meanwhile.
  Key("a");
  auto prompt = Prompt(show);
  ASSERT_TRUE(prompt) << show.Output();
  EXPECT_NEAR(prompt->x + prompt->width / 2, 400, 12);
  EXPECT_NEAR(prompt->y + prompt->height / 2, 300, 12);
  EXPECT_TRUE(GrabHead(1).AllNear(kRed, 2));
  Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !Prompt(show).has_value() || !show.Running(); }, 3s));

  // The primary grows during the show: within a second it is covered to its corner,
  // and the prompt comes to its new centre.
  ASSERT_EQ(RunTool({"xrandr", "--output", "default", "--mode", "1024x768"}), 0) << ReadFile(Root() + "/logs/tools.log");
  const auto resized = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const Image head = GrabHead(0);
        return head.width == 1024 && head.height == 768 && ColourDistance(head.at(1023, 767), kRed) <= 2;
      },
      3s, 20ms))
      << "the grown head is not covered";
  const auto took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - resized);
  std::printf("monitors: the grown head was covered %lld ms after the change\n", static_cast<long long>(took.count()));
  EXPECT_LE(took.count(), 1000);
  // The grown head overlaps the second one, which shows the part of the show's window
  // over it; the rest is still covered.
  const Image second = GrabHead(1);
  EXPECT_TRUE(second.AllNear(kRed, 2) || second.FindColour(kGreen, kClipTolerance))
      << "the second head shows something else";
  EXPECT_COLOUR_NEAR(second.at(639, 479), kRed, 2);
  Sleep(300ms);
  Key("b");
  prompt = Prompt(show);
  ASSERT_TRUE(prompt) << show.Output();
  EXPECT_NEAR(prompt->x + prompt->width / 2, 512, 12);
  EXPECT_NEAR(prompt->y + prompt->height / 2, 384, 12);
  Type("pw");
  Key("Return");
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
  EXPECT_TRUE(PointerVisible());
}

class TwoScreens : public E2eTest {
 protected:
  TwoScreens() {
    heads = {{800, 600, 24}, {640, 480, 24}};
    headsAsScreens = true;
  }
};

// The program shows on the first X screen; the second is covered as well, and the show
// ends as usual.
TEST_F(TwoScreens, TheSecondScreenIsCoveredToo) {
  Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(kGreen, 160, 120), "~~flogo.avi");
  WriteSettings(p, {{"backcolor", "0000FF"}});
  Process& show = Start(p, {"/s"});
  ASSERT_TRUE(WaitUntil([&] { return GrabHead(1).AllNear(kRed, 2); }, 10s))
      << "the second screen is not covered:\n" << show.Output();
  ASSERT_TRUE(WaitUntil([&] { return GrabHead(0).FindColour(kGreen, kClipTolerance).has_value(); }, 10s))
      << show.Output();
  EXPECT_COLOUR_NEAR(GrabHead(0).at(799, 599), kRed, 2);
  Key("Escape");
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
