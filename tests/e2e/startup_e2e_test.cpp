// The real program's start: module description, dispatch on the command line, one
// instance at a time, and the show window ending on a key.
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {
namespace {

// The desktop's screen-saver list finds the program by this text in the file itself:
// the prefix and the title padded with blanks to 24 characters, then the terminator.
TEST(ModuleDescription, BinaryCarriesThePaddedTitle) {
  const std::string bytes = ReadFile(BinaryPath());
  ASSERT_FALSE(bytes.empty()) << "cannot read " << BinaryPath();
  const std::string expected("SCRNSAVE:Vantera        \0", 25);
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_NE(bytes.find(expected), std::string::npos) << "no \"SCRNSAVE:Vantera        \" in " << BinaryPath();
}

class Startup : public E2eTest {
 protected:
  // A product that can run a show: it has its clip.
  Product ShowProduct(const std::string& name) {
    Product p = MakeProduct(name);
    InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
    return p;
  }

  bool FullScreen(const WindowInfo& w) const {
    return w.x == 0 && w.y == 0 && w.width == screen.width && w.height == screen.height;
  }
};

// Neither "/c" nor "/s" anywhere in the text: nothing is shown and the program ends.
TEST_F(Startup, UnknownCommandShowsNothingAndEnds) {
  const Product p = ShowProduct("acme");
  const std::vector<std::vector<std::string>> commands = {
      {"/p", "1234"},  // the preview request of later desktops
      {"/p"},
      {"-s"},          // a dash is not a slash
      {"s/", "c"},     // the letters, but not after a slash
  };
  for (const auto& args : commands) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    Process& run = Start(p, args);
    EXPECT_EQ(run.WaitExit(5s), 0) << "command \"" << shown << "\" did not end at once:\n" << run.Output();
  }
  EXPECT_TRUE(MappedSinceStart().empty()) << "a window was shown";
}

// "/S" (any case) covers the screen, hides the pointer over it; a key ends the program.
TEST_F(Startup, ShowCoversTheScreenAndAKeyEndsIt) {
  const Product p = ShowProduct("acme");
  for (const std::string key : {"Escape", "a"}) {
    SCOPED_TRACE("ended with key " + key);
    Process& show = Start(p, {"/S"});
    const auto w = WaitForWindow(show, 10s, [&](const WindowInfo& w) { return FullScreen(w); });
    ASSERT_TRUE(w) << "no full-screen window:\n" << show.Output();
    // Black in the corners (no "backcolor"), where the bare desktop has its own colour.
    EXPECT_TRUE(WaitUntil([&] { return Grab(0, 0, 32, 32).AllNear(0x000000, 2); }, 5s)) << "top left not black";
    EXPECT_TRUE(Grab(screen.width - 32, screen.height - 32, 32, 32).AllNear(0x000000, 2)) << "bottom right not black";
    // Hidden before the window first shows, and still hidden once it is pinned on top.
    EXPECT_TRUE(WaitUntil([&] { return !PointerVisible(); }, 5s)) << "the pointer shows over the show";
    Sleep(300ms);
    EXPECT_FALSE(PointerVisible()) << "the pointer came back during the show";
    EXPECT_TRUE(show.Running());

    Key(key);
    EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
    EXPECT_TRUE(WaitUntil([&] { return Windows(&show).empty(); }, 2s));
  }
}

// While one instance runs, in any mode, every further start ends silently: no window,
// no message.
class SecondStart : public Startup, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(SecondStart, EndsSilentlyInEveryMode) {
  const Product p = ShowProduct("acme");
  const std::vector<std::string>& first = GetParam();
  Process& running = Start(p, first);
  const auto shown = WaitForWindow(running);
  ASSERT_TRUE(shown) << "the first instance shows no window:\n" << running.Output();
  const size_t mappedBefore = MappedSinceStart().size();

  // All at once: each finds the lock taken.
  const std::vector<std::vector<std::string>> secondModes = {{"/s"}, {"/c"}, {}, {"/p", "1234"}};
  std::vector<Process*> again;
  for (const auto& second : secondModes) again.push_back(&Start(p, second));
  for (size_t i = 0; i < again.size(); ++i) {
    const std::string text = secondModes[i].empty() ? "(none)" : secondModes[i][0];
    EXPECT_EQ(again[i]->WaitExit(10s), 0) << "second start " << text << " did not end:\n" << again[i]->Output();
  }
  EXPECT_TRUE(running.Running()) << "a second start ended the first";
  const auto mapped = MappedSinceStart();
  for (size_t i = mappedBefore; i < mapped.size(); ++i)
    EXPECT_EQ(ClientOf(mapped[i]), ClientOf(shown->id)) << "a second start showed a window";

  running.Kill();
  // The lock dies with its holder, even a killed one: the next start runs.
  Process& after = Start(p, first);
  EXPECT_TRUE(WaitForWindow(after)) << "no start after the holder was killed:\n" << after.Output();
}

INSTANTIATE_TEST_SUITE_P(FirstInstance, SecondStart,
                         ::testing::Values(std::vector<std::string>{"/s"}, std::vector<std::string>{"/c"},
                                           std::vector<std::string>{}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("NoArgument")
                                  : info.param[0] == "/s" ? std::string("Show")
                                                          : std::string("Setup");
                         });

}  // namespace
}  // namespace vantera::e2e
