// Which window a framework's command line names: the forms frameworks and their settings
// programs write, and what is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qt/framework_window.h"

namespace vantera::qt::testing {
namespace {

TEST(FrameworkArguments, TheFormsFrameworksWriteNameTheWindow) {
  constexpr std::optional<std::uint32_t> kNone;
  struct Case {
    std::vector<std::string> args;
    const char* screensaverWindow;  // $XSCREENSAVER_WINDOW, nullptr: unset
    std::optional<std::uint32_t> window;
    const char* message;  // the start of what is said on stderr, "" for nothing
  } cases[] = {
      {{"-root"}, nullptr, 0u, ""},
      {{"--root"}, nullptr, 0u, ""},
      {{"--root"}, "0x400008", 0x400008u, ""},
      {{"-root"}, "4194312", 0x400008u, ""},
      {{"-window-id", "0x2a"}, nullptr, 42u, ""},
      {{"--window-id", "42"}, nullptr, 42u, ""},
      {{"--window-id=0x2a"}, nullptr, 42u, ""},
      {{"-window-id=42"}, nullptr, 42u, ""},
      // The settings program's preview: both, the window named outright wins.
      {{"--root", "--window-id", "0x400E22"}, "0x400008", 0x400E22u, ""},
      {{"--window-id", "7", "--root"}, "0x400008", 7u, ""},
      {{"/s"}, "0x400008", kNone, ""},
      {{}, nullptr, kNone, ""},
      {{"-window-id"}, nullptr, kBadWindow, "framework_test: -window-id needs the number of a window"},
      {{"--window-id", "forty-two"}, nullptr, kBadWindow, "framework_test: --window-id needs"},
      {{"--window-id="}, nullptr, kBadWindow, "framework_test: --window-id needs"},
      {{"-window-id", "0"}, nullptr, kBadWindow, "framework_test: -window-id needs"},
      {{"-window-id", "-5"}, nullptr, kBadWindow, "framework_test: -window-id needs"},
      {{"--root"}, "0x40zz", kBadWindow, "framework_test: XSCREENSAVER_WINDOW names no window"},
  };
  for (const Case& c : cases) {
    std::string line = "program";
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line + (c.screensaverWindow ? std::string(" with XSCREENSAVER_WINDOW=") + c.screensaverWindow : ""));
    if (c.screensaverWindow) ::setenv("XSCREENSAVER_WINDOW", c.screensaverWindow, 1);
    else ::unsetenv("XSCREENSAVER_WINDOW");
    std::vector<std::string> words = {"framework_test"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::ostringstream err;
    // The program's name in its messages is the one it was invoked as.
    char* const invoked = program_invocation_short_name;
    program_invocation_short_name = words[0].data();
    const auto window = FrameworkWindowFromArguments(static_cast<int>(words.size()), argv.data(), err);
    program_invocation_short_name = invoked;
    EXPECT_EQ(window, c.window);
    if (*c.message) {
      EXPECT_EQ(err.str().rfind(c.message, 0), 0u) << err.str();
    } else {
      EXPECT_EQ(err.str(), "");
    }
  }
  ::unsetenv("XSCREENSAVER_WINDOW");
}

}  // namespace
}  // namespace vantera::qt::testing
