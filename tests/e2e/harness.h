// End-to-end harness: the real vantera.scr under a private X server.
//
// Every test that derives from `E2eTest` gets, for itself alone:
//   - its own Xvfb (a free display found with -displayfd; size set by `screen` in the
//     derived fixture's constructor, 1024x768x24 by default), started in SetUp;
//   - a temporary root folder with its own $HOME, $XDG_RUNTIME_DIR (mode 0700) and
//     $WINDIR, so that instance locks, settings and caches never meet another test's
//     or the user's;
//   - teardown that kills every process the test started (each runs in its own process
//     group, and dies with the test binary if that crashes), stops the X server and
//     removes the root folder. A failed test keeps its folder and leaves a screenshot
//     "failure.png" and the program's output there; the path is printed.
//     VANTERA_E2E_KEEP=1 keeps the folder of every test.
//
// A typical test:
//
//   class Saver : public E2eTest {};
//   TEST_F(Saver, KeyEndsTheShow) {
//     Product p = MakeProduct("acme");
//     InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
//     WriteSettings(p, {{"backcolor", "FF0000"}});
//     Process& show = Start(p, {"/s"});
//     ASSERT_TRUE(WaitForWindow(show)) << show.Output();
//     EXPECT_COLOUR_NEAR(Pixel(0, 0), 0x0000ff, 8);
//     Key("Escape");
//     EXPECT_EQ(show.WaitExit(), 0);
//   }
//
// The bare desktop is painted kDesktopColour, so any other colour on the screen is
// somebody's window.
//
// Colours: `Pixel` and `Image::at` give 0xRRGGBB (red in the high byte), as the X server
// stores it; settings.ini colours are 0x00BBGGRR; `RgbFromColorRef` turns one into the
// other.
//
// Clips: `MakeClip` renders a clip once with ffmpeg and caches it under the build folder
// (shared by all tests and later runs; safe when tests run in parallel), so asking for
// the same clip again costs nothing.
//
// Sound: started programs inherit PULSE_SERVER, the one sound server of the whole run
// (scripts/test starts it), whose sink the sound tests record. A test whose program makes
// sound either holds testsound::SoundLock (tests/platform/mci_sound.h) for its run or
// starts the program with PULSE_SERVER naming no server, so that it goes on silently.
//
// Waiting: every wait has a timeout and returns what it found (never throws); failing
// is the test's decision. Polling waits sleep between looks: nothing here spins.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

typedef struct _XDisplay Display;

namespace vantera::e2e {

using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

// The program under test, and the source tree (for demo/ and assets/).
std::string BinaryPath();
std::string SourceDir();
// Where generated clips are cached: a folder beside the built program.
std::string CacheDir();

std::string ReadFile(const std::string& path);

// The processor time and context switches (of every thread) of a process and every
// process below it, so far.
struct Usage {
  double cpuSeconds = 0;
  long long switches = 0;
};
Usage UsageOf(pid_t root);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A product: its name as invoked (`exe` is "<bin>/<name>.scr", a symbolic link to the
// built program) and its data directory "<WINDIR>/<name>".
struct Product {
  std::string name;
  std::string exe;
  std::string dataDir;
  std::string File(const std::string& fileName) const { return dataDir + "/" + fileName; }
  std::string SettingsPath() const { return File("settings.ini"); }
};

struct StartOptions {
  std::map<std::string, std::string> env;  // set (or replace) these variables
  std::vector<std::string> unsetEnv;       // remove these (e.g. "WINDIR")
  std::string argv0;                       // the name as invoked; default: the path started
  std::string cwd;                         // default: the test's root folder
};

// A process the test started. Owned by the fixture; killed at teardown at the latest.
class Process {
 public:
  Process(pid_t pid, std::string logPath) : pid_(pid), logPath_(std::move(logPath)) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // True while the process has not ended (reaps it when it has).
  bool Running();
  // Waits for the end: the exit code, or -N when signal N ended it; nullopt on timeout.
  std::optional<int> WaitExit(Ms timeout = 10s);
  // The exit result once ended (nullopt while running).
  std::optional<int> Result() const { return result_; }
  void Signal(int sig);
  // SIGKILL to the whole process group, then reap.
  void Kill();
  // Everything it wrote to stdout and stderr so far.
  std::string Output() const;

 private:
  bool Reap(bool block);
  pid_t pid_;
  std::string logPath_;
  std::optional<int> result_;
};

struct WindowInfo {
  unsigned long id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // outer geometry on the root window
  bool overrideRedirect = false;
  pid_t pid = 0;  // from _NET_WM_PID, 0 when absent
  std::string title;
};

// A rectangle of the screen, 0xRRGGBB per pixel.
struct Image {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int px, int py) const { return pixels[static_cast<size_t>(py) * width + px]; }
  // True when every pixel is within `tolerance` (per channel) of `rgb`.
  bool AllNear(std::uint32_t rgb, int tolerance = 0) const;
  // Bounding box of the pixels within `tolerance` of `rgb`; nullopt when there are none.
  struct Box {
    int left, top, right, bottom;  // right/bottom exclusive, screen coordinates
  };
  std::optional<Box> FindColour(std::uint32_t rgb, int tolerance = 0) const;
  // Writes the image as PNG (through ImageMagick), or as PPM when that is missing.
  bool Save(const std::string& path) const;
};

// Largest per-channel difference of two 0xRRGGBB colours.
int ColourDistance(std::uint32_t a, std::uint32_t b);
std::uint32_t RgbFromColorRef(std::uint32_t bgr);
std::string HexRgb(std::uint32_t rgb);

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                              \
  EXPECT_LE(::vantera::e2e::ColourDistance((actual), (expected)), (tolerance))                       \
      << "colour " << ::vantera::e2e::HexRgb(actual) << ", expected " << ::vantera::e2e::HexRgb(expected)

// A second X client with a small window of its own, recording the keys it receives.
// Use it to show that keys typed into a pinned window reach nobody else.
class ProbeClient {
 public:
  ProbeClient(const std::string& display, int x, int y, int width, int height);
  ~ProbeClient();
  ProbeClient(const ProbeClient&) = delete;
  ProbeClient& operator=(const ProbeClient&) = delete;
  unsigned long window() const { return window_; }
  // Asks for the keyboard focus (as a rival program would).
  void TakeFocus();
  // Takes the keyboard and the pointer grab on its window (as a program in the middle of
  // a drag or a menu would); false when it could not. ReleaseInput lets them go.
  bool GrabInput();
  void ReleaseInput();
  // Keys received so far (key names, e.g. "a", "Return").
  std::vector<std::string> KeysReceived();
  bool HasFocus();

 private:
  Display* dpy_ = nullptr;
  unsigned long window_ = 0;
  std::vector<std::string> keys_;
};

// The colour of the bare desktop (the root window) on every test's screen.
constexpr std::uint32_t kDesktopColour = 0x3a6ea5;

struct ScreenSize {
  int width = 1024, height = 768, depth = 24;
};

class E2eTest : public ::testing::Test {
 protected:
  // Set in the derived fixture's constructor to change the screen.
  ScreenSize screen;
  // Set to two or more heads for a display of several monitors: an Xephyr joining them
  // into one screen with Xinerama (head 0 at the left, the next one to its right), shown
  // in windows of a private Xvfb. The program and every call here talk to the Xephyr;
  // GrabHead reads what each head shows. `screen` is then not used.
  std::vector<ScreenSize> heads;
  // With `heads`: each head an X screen of its own (":N.0", ":N.1") instead of Xinerama.
  bool headsAsScreens = false;
  // Without `heads`: the Xvfb has this many X screens of `screen`'s size (":N.0",
  // ":N.1", ...), each with the desktop's colour; GrabXScreen reads one.
  int xScreens = 1;

  void SetUp() override;
  void TearDown() override;

  const std::string& Root() const { return root_; }
  const std::string& Home() const { return home_; }
  const std::string& RuntimeDir() const { return runtime_; }
  const std::string& WinDir() const { return windir_; }
  const std::string& DisplayName() const { return displayName_; }
  Display* X() const { return dpy_; }

  // ---- products and files ----
  // Makes "<WINDIR>/<name>" (unless makeDataDir is false) and "<root>/bin/<name>.scr".
  Product MakeProduct(const std::string& name = "vantera", bool makeDataDir = true);
  // Copies a file into the product's data directory under `asName`.
  void InstallFile(const Product& p, const std::string& source, const std::string& asName);
  // Writes settings.ini: section [settings] with these keys in order, CRLF lines.
  void WriteSettings(const Product& p, const std::vector<std::pair<std::string, std::string>>& keys);
  // Writes settings.ini with exactly these bytes.
  void WriteSettingsText(const Product& p, const std::string& bytes);
  std::string ReadSettings(const Product& p) const { return ReadFile(p.SettingsPath()); }

  // ---- clips (cached; see the top of this file) ----
  // ffmpeg is run as `ffmpeg -y -loglevel error <args> <output>`; `name` must end in the
  // container's extension (".avi"). Returns the cached path, "" when ffmpeg failed.
  static std::string MakeClip(const std::string& name, const std::vector<std::string>& ffmpegArgs);
  // A clip of one colour (0xRRGGBB), MJPEG in AVI, with a PCM tone when `withSound`.
  static std::string SolidClip(std::uint32_t rgb, int width = 160, int height = 120, double seconds = 2,
                               bool withSound = false);
  // A moving test pattern, MJPEG in AVI with a PCM tone.
  static std::string PatternClip(int width = 160, int height = 120, double seconds = 2);

  // ---- processes ----
  // Starts the product's program with these arguments (argv[1...]) in the test's
  // environment: DISPLAY, HOME, XDG_RUNTIME_DIR, WINDIR of this test, QT_QPA_PLATFORM=xcb,
  // everything else inherited except the user's session variables.
  Process& Start(const Product& p, const std::vector<std::string>& args = {}, const StartOptions& opts = {});
  // Starts any program (the built vantera.scr itself, a helper tool) the same way.
  Process& StartProgram(const std::string& path, const std::vector<std::string>& args = {},
                        const StartOptions& opts = {});
  // A private session bus (dbus-daemon) for the test's programs; its address. Without
  // one, the bus library would start a session bus for the display that outlives the test.
  std::string StartBus();
  // The environment a started program gets.
  std::map<std::string, std::string> Environment(const StartOptions& opts = {}) const;

  // ---- windows ----
  // Mapped top-level windows, of one process or (nullptr) of anyone.
  std::vector<WindowInfo> Windows(const Process* p = nullptr);
  // Waits until a mapped window of `p` satisfies `pred` (any window when empty).
  std::optional<WindowInfo> WaitForWindow(Process& p, Ms timeout = 10s,
                                          const std::function<bool(const WindowInfo&)>& pred = {});
  // Every top-level window mapped since the X server started, in order (ids), including
  // those unmapped or destroyed since.
  std::vector<unsigned long> MappedSinceStart();
  // The X client that made a window (the resource base of its id): windows of the same
  // connection share it, so it tells who mapped a window even after it is gone.
  unsigned long ClientOf(unsigned long windowId) const;
  // Polls `condition` every `poll` until it holds or the timeout passes.
  static bool WaitUntil(const std::function<bool()>& condition, Ms timeout = 5s, Ms poll = 20ms);
  static void Sleep(Ms d);

  // ---- screen ----
  std::uint32_t Pixel(int x, int y);
  Image Grab(int x, int y, int width, int height);
  Image GrabScreen();
  // What head `head` shows (heads only): its whole picture, at (0, 0).
  Image GrabHead(int head);
  // The whole picture of X screen `number` (see `xScreens`).
  Image GrabXScreen(int number);
  // Runs a tool (xrandr, xdpyinfo) on the test's display to its end: its exit code.
  int RunTool(const std::vector<std::string>& argv);
  // Saves the whole screen as "<root>/<name>.png" and returns the path.
  std::string Screenshot(const std::string& name = "screen");

  // ---- pointer ----
  std::pair<int, int> PointerPosition();
  // False when the pointer's current image is fully transparent (a blank cursor).
  bool PointerVisible();
  // True when some client holds the keyboard grab (or the pointer grab with `pointer`):
  // found by trying to take it and letting it go at once.
  bool Grabbed(bool pointer = false);

  // ---- input (XTest) ----
  // Key by X key name: "Escape", "Return", "Tab", "a", "F1", "space", "shift"...
  void Key(const std::string& keyName);
  void KeyDown(const std::string& keyName);
  void KeyUp(const std::string& keyName);
  // Types printable ASCII text, with Shift where the character needs it; `delay` between
  // keys (as a person typing fast, or `xdotool type --delay`).
  void Type(const std::string& text, Ms delay = 0ms);
  void Click(int button = 1);
  void ButtonDown(int button = 1);
  void ButtonUp(int button = 1);
  void MoveTo(int x, int y);
  void MoveBy(int dx, int dy);

  std::unique_ptr<ProbeClient> OpenProbe(int x = 0, int y = 0, int width = 100, int height = 100);

 private:
  void StartXvfb();
  // Starts an X server that writes its display number to fd 3: its name, "" on failure.
  std::string StartServer(const std::vector<std::string>& argv, const std::string& log,
                          const std::map<std::string, std::string>& env);
  void KillStrays();
  void StopServers();
  void DrainEvents();
  unsigned KeycodeFor(const std::string& keyName);

  std::string root_, home_, runtime_, windir_, bin_;
  std::string displayName_;
  std::vector<pid_t> servers_;  // the X servers, the one the program uses last
  Display* dpy_ = nullptr;
  Display* host_ = nullptr;  // the Xvfb that shows the heads (heads only)
  std::vector<std::unique_ptr<Process>> processes_;
  std::vector<unsigned long> mapped_;
  int started_ = 0;
};

}  // namespace vantera::e2e
