// The windows as assistive technology sees them: the real program on a private session
// bus with the accessibility bus (at-spi2-core), its tree walked through pyatspi.
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

class Accessibility : public E2eTest {
 protected:
  // A session bus with the accessibility bus on it; the environment for the programs.
  StartOptions AccessibilityBus() {
    const std::string address = StartBus();
    StartOptions o;
    o.env["DBUS_SESSION_BUS_ADDRESS"] = address;
    o.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
    StartProgram("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"}, o);
    return o;
  }

  // The tree of the program's objects, one "role|name|description|value" line each,
  // leading blanks taken off; empty when the walk found no application.
  std::vector<std::string> Tree(const Process& program, const StartOptions& bus) {
    Process& walk = StartProgram("/usr/bin/python3",
                                 {SourceDir() + "/tests/e2e/atspi_tree.py", std::to_string(program.pid()), "10"}, bus);
    if (walk.WaitExit(20s) != 0) return {};
    std::vector<std::string> lines;
    std::istringstream in(walk.Output());
    for (std::string line; std::getline(in, line);) {
      const auto start = line.find_first_not_of(' ');
      if (start != std::string::npos && line.find('|') != std::string::npos) lines.push_back(line.substr(start));
    }
    return lines;
  }
  static bool Has(const std::vector<std::string>& tree, const std::string& prefix) {
    for (const auto& l : tree)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  static std::string Joined(const std::vector<std::string>& tree) {
    std::string out;
    for (const auto& l : tree) out += l + "\n";
    return out;
  }
  // Every object a user acts on has a name.
  static void ExpectAllNamed(const std::vector<std::string>& tree) {
    for (const char* role : {"push button|", "check box|", "slider|", "text|", "password text|", "dialog|"})
      for (const auto& l : tree)
        EXPECT_FALSE(l.rfind(std::string(role) + "|", 0) == 0) << "an unnamed " << role << "\n" << Joined(tree);
  }
};

TEST_F(Accessibility, EveryControlOfTheSetupDialogAndThePasswordQuestionIsNamed) {
  if (!FileExists("/usr/libexec/at-spi-bus-launcher") || !FileExists("/usr/bin/python3"))
    GTEST_SKIP() << "at-spi2-core is not installed";
  const StartOptions bus = AccessibilityBus();
  const Product p = MakeProduct("acme");
  WriteSettings(p, {{"password", "Secret1"}, {"playspeed", "15"}});
  Process& run = Start(p, {"/c"}, bus);
  ASSERT_TRUE(WaitForWindow(run, 10s, [](const WindowInfo& w) { return w.width > 200; })) << run.Output();
  const auto tree = Tree(run, bus);
  ASSERT_FALSE(tree.empty()) << "the program is not on the accessibility bus\n" << run.Output();
  // The window is a dialog; the sliders are told by their captions, with their levels.
  EXPECT_TRUE(Has(tree, "dialog|")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "slider|Float Speed|Fastest|")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "slider|Play Speed|Faster|15")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "slider|Video Size|Actual|10")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "push button|OK|")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "check box|Mute...|")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "panel|Background Color|") || Has(tree, "filler|Background Color|")) << Joined(tree);
  ExpectAllNamed(tree);

  // The colour dialog: its pickers, which show no text, are named too.
  Sleep(300ms);
  KeyDown("Alt_L");
  Key("b");
  KeyUp("Alt_L");
  std::vector<std::string> colours;
  WaitUntil([&] {
    colours = Tree(run, bus);
    return Has(colours, "dialog|Color|");
  }, 10s, 200ms);
  EXPECT_TRUE(Has(colours, "filler|Hue and Saturation|")) << Joined(colours);
  EXPECT_TRUE(Has(colours, "filler|Luminosity|")) << Joined(colours);
  EXPECT_TRUE(Has(colours, "text|Red:|")) << Joined(colours);
  ExpectAllNamed(colours);
  Key("Escape");

  // The current-password question: a dialog named "Password", its box a password text
  // told by the question.
  Sleep(300ms);
  KeyDown("Alt_L");
  Key("p");
  KeyUp("Alt_L");
  std::vector<std::string> asked;
  WaitUntil([&] {
    asked = Tree(run, bus);
    return Has(asked, "password text|");
  }, 10s, 200ms);
  EXPECT_TRUE(Has(asked, "dialog|Password|")) << Joined(asked);
  EXPECT_TRUE(Has(asked, "password text|Please enter the current screen saver password:|")) << Joined(asked);
  ExpectAllNamed(asked);
  Key("Escape");
  Sleep(300ms);
  KeyDown("Alt_L");
  Key("c");
  KeyUp("Alt_L");
  EXPECT_EQ(run.WaitExit(10s), 0) << run.Output();
}

// The show's password prompt: a dialog named "Password" whose box is a password text
// told by its question; the saver itself is a frame.
TEST_F(Accessibility, ThePromptsBoxIsAPasswordTextNamedByItsQuestion) {
  if (!FileExists("/usr/libexec/at-spi-bus-launcher") || !FileExists("/usr/bin/python3"))
    GTEST_SKIP() << "at-spi2-core is not installed";
  const StartOptions bus = AccessibilityBus();
  const Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
  WriteSettings(p, {{"password", "Secret1"}});
  Process& show = Start(p, {"/s"}, bus);
  ASSERT_TRUE(WaitForWindow(show, 10s, [&](const WindowInfo& w) { return w.width == screen.width; }))
      << show.Output();
  ASSERT_TRUE(WaitUntil([&] { return GrabScreen().FindColour(0x00ff00, 40).has_value(); }, 10s)) << show.Output();
  bool prompted = false;
  for (int i = 0; i < 12 && !prompted; ++i) {
    MoveTo(i % 2 ? 300 : 360, 300 + 4 * i);
    prompted = WaitForWindow(show, 250ms, [](const WindowInfo& w) { return w.width == 265 && w.height == 138; })
                   .has_value();
  }
  ASSERT_TRUE(prompted) << show.Output();
  std::vector<std::string> tree;
  WaitUntil([&] {
    tree = Tree(show, bus);
    return Has(tree, "password text|");
  }, 10s, 200ms);
  EXPECT_TRUE(Has(tree, "frame|")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "dialog|Password|")) << Joined(tree);
  EXPECT_TRUE(Has(tree, "password text|Please enter the password for this screen saver:|")) << Joined(tree);
  ExpectAllNamed(tree);
  Type("Secret1");
  Key("Return");
  EXPECT_EQ(show.WaitExit(10s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
