// The show inside a window of the desktop's screen-saver framework ("--window-id ID",
// "--root", also with one dash): it draws there and nowhere else, takes no input, hides
// no pointer, grabs nothing, and ends on SIGTERM or when the window goes away.
#include <signal.h>

#include <string>

#include "e2e/harness.h"

// After the test headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

namespace vantera::e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kBackground = 0x000080;  // "backcolor" 800000

class FrameworkWindow : public E2eTest {
 protected:
  FrameworkWindow() { screen = {800, 600, 24}; }

  Product MakeShowProduct() {
    Product p = MakeProduct("acme");
    InstallFile(p, SolidClip(kGreen, 80, 60), "~~flogo.avi");
    WriteSettings(p, {{"backcolor", "800000"}});
    return p;
  }

  bool ClipInside(int x, int y, int width, int height) {
    std::optional<Image::Box> box;
    const bool seen = WaitUntil([&] { return (box = Grab(x, y, width, height).FindColour(kGreen, 40)).has_value(); },
                                10s, 30ms);
    return seen;
  }
};

TEST_F(FrameworkWindow, TheShowDrawsInsideTheGivenWindowAndEndsOnItsSignal) {
  const Product p = MakeShowProduct();
  auto host = OpenProbe(100, 80, 400, 300);
  Process& show = Start(p, {"-window-id", std::to_string(host->window())});
  ASSERT_TRUE(WaitUntil([&] { return ColourDistance(Pixel(110, 90), kBackground) <= 2; }, 10s))
      << "the window is not in the show's colour:\n" << show.Output();
  EXPECT_TRUE(ClipInside(100, 80, 400, 300)) << "the clip does not play inside the window:\n" << show.Output();
  // Outside the window the desktop stays as it was.
  EXPECT_COLOUR_NEAR(Pixel(50, 50), kDesktopColour, 2);
  EXPECT_COLOUR_NEAR(Pixel(700, 500), kDesktopColour, 2);
  // The framework holds the input: a key, a click or a jump ends nothing, nothing is
  // grabbed and the pointer shows.
  MoveTo(300, 200);
  Key("a");
  Click();
  MoveTo(150, 120);
  Sleep(500ms);
  EXPECT_TRUE(show.Running()) << show.Output();
  EXPECT_TRUE(PointerVisible());
  EXPECT_TRUE(host->GrabInput()) << "the show holds a grab";
  host->ReleaseInput();
  show.Signal(SIGTERM);
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
}

TEST_F(FrameworkWindow, TheShowEndsWhenItsWindowGoes) {
  const Product p = MakeShowProduct();
  auto host = OpenProbe(100, 80, 400, 300);
  StartOptions opts;
  opts.env["XSCREENSAVER_WINDOW"] = std::to_string(host->window());
  Process& show = Start(p, {"-root"}, opts);
  ASSERT_TRUE(ClipInside(100, 80, 400, 300)) << show.Output();
  host.reset();  // the framework's window is destroyed with its client
  EXPECT_EQ(show.WaitExit(5s), 0) << "the show outlived its window:\n" << show.Output();
}

class FrameworkTwoScreens : public FrameworkWindow {
 protected:
  FrameworkTwoScreens() { xScreens = 2; }
};

// "--root" without a window named: the root window of the screen DISPLAY names. Two
// shows of one product, one per screen, as a framework starts them.
TEST_F(FrameworkTwoScreens, RootIsTheRootOfTheScreenDisplayNames) {
  const Product p = MakeShowProduct();
  StartOptions second;
  second.env["DISPLAY"] = DisplayName() + ".1";
  Process& show1 = Start(p, {"--root"}, second);
  ASSERT_TRUE(WaitUntil([&] { return GrabXScreen(1).FindColour(kGreen, 40).has_value(); }, 10s)) << show1.Output();
  EXPECT_COLOUR_NEAR(GrabXScreen(1).at(5, 5), kBackground, 2);
  EXPECT_COLOUR_NEAR(GrabXScreen(0).at(5, 5), kDesktopColour, 2) << "the first screen was drawn on";
  StartOptions first;
  first.env["DISPLAY"] = DisplayName() + ".0";
  Process& show0 = Start(p, {"-root"}, first);
  EXPECT_TRUE(WaitUntil([&] { return GrabXScreen(0).FindColour(kGreen, 40).has_value(); }, 10s)) << show0.Output();
  EXPECT_TRUE(show1.Running());
  show0.Signal(SIGTERM);
  show1.Signal(SIGTERM);
  EXPECT_EQ(show0.WaitExit(5s), 0) << show0.Output();
  EXPECT_EQ(show1.WaitExit(5s), 0) << show1.Output();
}

TEST_F(FrameworkWindow, AWindowNumberThatIsNoneIsRefused) {
  const Product p = MakeShowProduct();
  Process& show = Start(p, {"-window-id", "forty-two"});
  EXPECT_EQ(show.WaitExit(5s), 2);
  EXPECT_NE(show.Output().find("-window-id"), std::string::npos) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
