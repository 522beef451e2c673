// End-to-end harness for the show as a native Wayland client: a private sway.
//
// A SwayTest is an E2eTest (its folders, products, clips and processes) that also starts
// a headless sway of its own (software rendering, no input devices) in SetUp. sway
// refuses to run as root, so the compositor and every client of it (the show, grim,
// wtype, foot) run as the unprivileged user kUser, through setpriv, with a runtime folder
// of that user's; the test's root folder is given to that user before each start.
// A virtual keyboard is held for the whole test: a headless seat has a keyboard only
// while one exists, and a client learns of a keyboard that appears only a moment after
// its first keys, which would be lost.
//
//   class Show : public SwayTest {};
//   TEST_F(Show, KeyEndsIt) {
//     Product p = MakeProduct("acme");
//     ...
//     Process& show = StartShow(p);
//     ASSERT_TRUE(WaitForOutputColour("HEADLESS-1", 0x0000ff));
//     TypeKeys({"a"});
//     EXPECT_EQ(show.WaitExit(), 0);
//   }
#pragma once

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace vantera::e2e {

class SwayTest : public E2eTest {
 public:
  static constexpr int kUser = 65534;  // nobody

 protected:
  // The size of the first output (set in the derived fixture's constructor).
  int outputWidth = 640, outputHeight = 480;
  // Set in the derived fixture's constructor for outputs that can be unplugged: the sway
  // under test then runs inside a second, outer headless sway, each of its outputs a
  // window there (WL-1, WL-2, ... instead of HEADLESS-N, every one of outputWidth x
  // outputHeight), so that closing such a window removes the output as an unplugged
  // monitor goes. The headless outputs of this sway cannot be removed at all.
  bool unpluggableOutputs = false;

  void SetUp() override;

  // The environment of a client of this sway (WAYLAND_DISPLAY, its runtime folder, ...).
  StartOptions ClientOptions(const StartOptions& more = {}) const;
  // Starts a program as kUser, as a client of this sway.
  Process& StartClient(const std::string& path, const std::vector<std::string>& args = {},
                       const StartOptions& more = {});
  // Runs a program as kUser to its end: its exit code (-1 on a time-out).
  int RunClient(const std::string& path, const std::vector<std::string>& args, Ms timeout = 10s);
  // Starts the product's show ("/s") as a client of this sway.
  Process& StartShow(const Product& p, const std::vector<std::string>& args = {"/s"}, const StartOptions& more = {});
  // A terminal as the user's window below the show, writing every byte typed at it to
  // `file` (raw mode: nothing waits for a line's end; appended, so the test may empty it).
  Process& StartWindowBelow(const std::string& file);

  // sway's IPC (exit code); `swaymsg create_output` adds an output HEADLESS-<N> (WL-<N>
  // with unpluggableOutputs).
  int Swaymsg(const std::vector<std::string>& args);
  // The name of the n-th output made (from 1): HEADLESS-n, or WL-n.
  std::string OutputName(int n) const;
  // Unplugs an output (unpluggableOutputs only): the exit code of the outer sway's IPC.
  int UnplugOutput(const std::string& output);
  // What the output shows (grim), 0xRRGGBB per pixel; empty on failure.
  Image GrabOutput(const std::string& output);
  // Waits until the pixel at (x, y) of the output (its centre when x < 0) is within 8 of `rgb`.
  bool WaitForOutputColour(const std::string& output, std::uint32_t rgb, Ms timeout = 5s, int x = -1, int y = 0);
  // Types through a virtual keyboard (wtype's arguments: text, -k KEY, -s MS, ...).
  int TypeKeys(const std::vector<std::string>& wtypeArgs);
  // sway runs a key binding, Ctrl+Alt+K, that makes this file: a key the compositor
  // itself takes (keys of bindings never reach the focused client).
  std::string BindingTrace() const { return Root() + "/binding-fired"; }
  int TypeBinding() { return TypeKeys({"-M", "ctrl", "-M", "alt", "k", "-m", "alt", "-m", "ctrl"}); }

  // Gives the test's root folder (and everything made in it) to kUser.
  void GiveToUser();

  // The compositor itself (to stop and continue it, as one that falls behind).
  Process& Compositor() { return *sway_; }

  const std::string& WaylandRuntime() const { return runtime_; }
  // `program` where kUser may run it: the program itself, or (when its folder is closed
  // to that user, as a build under /root is) a copy in the test's root folder.
  std::string Reachable(const std::string& program);

 private:
  // Starts sway (as kUser) with this configuration and environment and waits for its
  // sockets; the names of its display and its IPC socket.
  struct Started {
    Process* sway = nullptr;
    std::string display, swaysock;
  };
  Started StartSway(const std::string& config, std::map<std::string, std::string> env);

  std::string runtime_, display_, swaysock_, outerSwaysock_;
  Process* sway_ = nullptr;
};

}  // namespace vantera::e2e
