// The colour dialog in the real program: a colour chosen by keys reaches the swatch and,
// on OK, the settings file; Escape gives back the colour the swatch had.
#include <string>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

class ColourChoice : public E2eTest {
 protected:
  // Starts "/c" on a product whose background is `backcolor` (as stored) and waits until
  // the setup dialog can take keys; the pointer stays off it.
  std::optional<WindowInfo> OpenSetup(Process*& run, const Product& p, const std::string& backcolor) {
    WriteSettings(p, {{"backcolor", backcolor}});
    MoveTo(0, 0);
    run = &Start(p, {"/c"});
    auto w = WaitForWindow(*run, 10s, [](const WindowInfo& w) { return w.width > 300 && w.height > 400; });
    Sleep(300ms);
    return w;
  }
  std::optional<WindowInfo> WaitForColourDialog(Process& run) {
    return WaitForWindow(run, 5s, [](const WindowInfo& w) { return w.title == "Color"; });
  }
  void AltKey(const std::string& key) {
    KeyDown("Alt_L");
    Key(key);
    KeyUp("Alt_L");
  }
  // The middle of the colour swatch SSPanel6, 25 x 24 pixels at (40, 214) of the client.
  std::uint32_t Swatch(const WindowInfo& setup) { return Pixel(setup.x + 52, setup.y + 226); }
};

TEST_F(ColourChoice, ArrowKeysAndEnterChooseTheColourThatOkSaves) {
  const Product p = MakeProduct("acme");
  Process* run = nullptr;
  const auto setup = OpenSetup(run, p, "0");
  ASSERT_TRUE(setup) << run->Output();
  EXPECT_COLOUR_NEAR(Swatch(*setup), 0x000000, 0);
  AltKey("b");
  ASSERT_TRUE(WaitForColourDialog(*run)) << run->Output();
  Sleep(200ms);
  // Black is the first swatch of the last row: one to the right is olive (128, 128, 0).
  Key("Right");
  Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return ColourDistance(Swatch(*setup), 0x808000) == 0; }))
      << "swatch " << HexRgb(Swatch(*setup));
  Sleep(200ms);
  Key("Return");  // OK of the setup dialog, which has the keyboard again
  ASSERT_EQ(run->WaitExit(10s), 0) << run->Output();
  EXPECT_NE(ReadSettings(p).find("backcolor=8080\r\n"), std::string::npos) << ReadSettings(p);
}

TEST_F(ColourChoice, EscapeGivesBackTheColourTheSwatchHad) {
  const Product p = MakeProduct("acme");
  Process* run = nullptr;
  const auto setup = OpenSetup(run, p, "FF");  // red
  ASSERT_TRUE(setup) << run->Output();
  AltKey("b");
  const auto dialog = WaitForColourDialog(*run);
  ASSERT_TRUE(dialog) << run->Output();
  Sleep(200ms);
  // Red is the first swatch of the second row; another colour is picked, then dropped.
  Key("Down");
  Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return Windows(run).size() == 1; }));
  Sleep(200ms);
  EXPECT_COLOUR_NEAR(Swatch(*setup), 0xFF0000, 0);
  Key("Return");
  ASSERT_EQ(run->WaitExit(10s), 0) << run->Output();
  EXPECT_NE(ReadSettings(p).find("backcolor=FF\r\n"), std::string::npos) << ReadSettings(p);
}

}  // namespace
}  // namespace vantera::e2e
