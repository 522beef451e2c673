// The show's video process on a real screen: whatever happens to it (a crash, a kill, a
// stop), the show holds the screen and ends only as designed; the clip is the file and
// nothing it names; the floating keeps its designed pace on the screen.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

// After the test headers: Xlib's macros would clash with them.
#include <X11/Xlib.h>

namespace vantera::e2e {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kBackground = 0x000080;  // "backcolor" 800000
constexpr int kTolerance = 40;
// "Secret1", as the setup dialog stores it (argon2id, salted).
constexpr char kHashedSecret1[] =
    "$argon2id$v=19$m=65536,t=2,p=1$Uy68P1o4XoYOu0PT7/K6lA$HoTNJ6HM6cjN94Q02/K82w4Vhao8uKwdHFRuJVUxyic";
constexpr int kPromptWidth = 265, kPromptHeight = 138;

std::string Field(const std::string& statusFile, const std::string& name) {
  std::ifstream in(statusFile);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) {
      const auto start = line.find_first_not_of(" \t", name.size() + 1);
      return start == std::string::npos ? "" : line.substr(start);
    }
  return {};
}

// Every process whose parent is `parent` and whose name is `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    if (Field(status, "PPid") == std::to_string(parent) && Field(status, "Name") == name &&
        Field(status, "State").rfind("Z", 0) != 0)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// True when every thread of `pid` is a batch task: one that never preempts the show or
// the X server when it wakes.
bool AllThreadsBatch(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return false;
  int threads = 0, batch = 0;
  while (dirent* e = readdir(dir)) {
    if (std::atoi(e->d_name) <= 0) continue;
    const std::string stat = ReadFile(tasks + "/" + e->d_name + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // After the name: the state is field 3, the scheduling policy field 41.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int i = 3; i <= 41 && fields >> field; ++i) {
    }
    ++threads;
    if (field == std::to_string(SCHED_BATCH)) ++batch;
  }
  closedir(dir);
  return threads > 0 && batch == threads;
}

bool Alive(pid_t pid) {
  const std::string state = Field("/proc/" + std::to_string(pid) + "/status", "State");
  return !state.empty() && state[0] != 'Z';
}

class VideoProcessShow : public E2eTest {
 protected:
  VideoProcessShow() { screen = {800, 600, 24}; }

  Product product_;

  Process& StartShow(const std::vector<std::pair<std::string, std::string>>& settings,
                     const std::string& clip) {
    product_ = MakeProduct("acme");
    InstallFile(product_, clip, "~~flogo.avi");
    WriteSettings(product_, settings);
    Process& show = Start(product_, {"/s"});
    EXPECT_TRUE(WaitForWindow(show, 10s, [&](const WindowInfo& w) {
      return w.width == screen.width && w.height == screen.height;
    })) << "no full-screen window:\n" << show.Output();
    return show;
  }

  std::optional<pid_t> VideoProcess(Process& show, Ms timeout = 5s) {
    std::optional<pid_t> pid;
    WaitUntil([&] {
      const auto all = ChildrenNamed(show.pid(), "vantera-video");
      if (all.size() == 1) pid = all.front();
      return pid.has_value();
    }, timeout);
    return pid;
  }

  bool ClipShows(Ms timeout) {
    return WaitUntil([&] { return GrabScreen().FindColour(kGreen, kTolerance).has_value(); }, timeout, 30ms);
  }

  // True when a second client can take neither the keyboard nor the pointer.
  bool InputHeld() {
    Display* d = XOpenDisplay(DisplayName().c_str());
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    const bool keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    const bool pointer =
        XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XCloseDisplay(d);
    return !keyboard && !pointer;
  }

  void ExpectScreenCovered(const std::string& when) {
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {799, 0}, {0, 599}, {799, 599}})
      EXPECT_COLOUR_NEAR(Pixel(x, y), kBackground, 2) << when << " at " << x << "," << y;
  }
};

class VideoProcessFault : public VideoProcessShow, public ::testing::WithParamInterface<int> {};

// The video process (a batch task, first and after a restart, so that its decoding never
// preempts the show) crashes, is killed or stops: the show goes on covering the screen
// in its colour, holding the input, the pointer hidden; a key brings the prompt, the
// right password ends it, and nothing of the show is left behind.
TEST_P(VideoProcessFault, LeavesTheShowHoldingTheScreen) {
  const int sig = GetParam();
  Process& show = StartShow({{"password", kHashedSecret1}, {"backcolor", "800000"}}, SolidClip(kGreen));
  ASSERT_TRUE(ClipShows(10s)) << "the clip does not play:\n" << show.Output();
  const auto video = VideoProcess(show);
  ASSERT_TRUE(video) << "no video process beside the show";
  EXPECT_TRUE(WaitUntil([&] { return AllThreadsBatch(*video); }, 2s)) << "its decoding may preempt the show";

  ASSERT_EQ(::kill(*video, sig), 0);
  // A stopped process is taken for hung after 2 s without a frame.
  Sleep(sig == SIGSTOP ? 3000ms : 700ms);
  ASSERT_TRUE(show.Running()) << "the show ended with its video process:\n" << show.Output();
  ExpectScreenCovered("after the signal");
  EXPECT_TRUE(InputHeld()) << "another client could take the input";
  EXPECT_FALSE(PointerVisible()) << "the pointer shows over the show";
  // The video process is started again and the clip plays on.
  pid_t restarted = 0;
  EXPECT_TRUE(WaitUntil([&] {
    const auto now = ChildrenNamed(show.pid(), "vantera-video");
    if (now.size() == 1 && now.front() != *video) restarted = now.front();
    return restarted != 0;
  }, 5s)) << "no new video process";
  EXPECT_TRUE(ClipShows(5s)) << "the clip does not play again:\n" << show.Output();
  if (restarted) {
    EXPECT_TRUE(WaitUntil([&] { return AllThreadsBatch(restarted); }, 2s))
        << "a restarted video process may preempt the show";
  }

  Key("a");
  ASSERT_TRUE(WaitForWindow(show, 5s, [](const WindowInfo& w) {
    return w.width == kPromptWidth && w.height == kPromptHeight;
  })) << "no prompt after a key:\n" << show.Output();
  Sleep(300ms);
  Type("Secret1");
  Key("Return");
  ASSERT_EQ(show.WaitExit(10s), 0) << show.Output();
  EXPECT_TRUE(WaitUntil([&] { return !Alive(*video); }, 2s)) << "a video process outlived the show";
}

INSTANTIATE_TEST_SUITE_P(Signals, VideoProcessFault, ::testing::Values(SIGKILL, SIGSEGV, SIGSTOP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGKILL ? "Kill" : info.param == SIGSEGV ? "Segv" : "Stop");
                         });

// However the show ends, its video process ends with it: a kill -9 included.
TEST_F(VideoProcessShow, AKilledShowLeavesNoVideoProcess) {
  Process& show = StartShow({{"backcolor", "800000"}}, SolidClip(kGreen));
  ASSERT_TRUE(ClipShows(10s)) << show.Output();
  const auto video = VideoProcess(show);
  ASSERT_TRUE(video);
  ::kill(show.pid(), SIGKILL);
  show.WaitExit(2s);
  EXPECT_TRUE(WaitUntil([&] { return !Alive(*video); }, 2s)) << "the video process outlived a killed show";
}

// A text posing as the clip that names a network address or another file: nothing is
// fetched, nothing else is opened, and the show stays in its colour until a key.
TEST_F(VideoProcessShow, AClipThatNamesOtherPlacesOpensNone) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/clip.avi";

  const std::string other = Root() + "/other.avi";
  WriteFile(other, ReadFile(SolidClip(kGreen)));
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, other.c_str(), IN_OPEN), 0);

  struct Case {
    std::string what, text;
  };
  for (const Case& c : std::vector<Case>{
           {"playlist with a URL", "#EXTM3U\n#EXTINF:10,clip\n" + url + "\n"},
           {"streaming playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + url + "\n#EXT-X-ENDLIST\n"},
           {"playlist with a file", "#EXTM3U\n" + other + "\n"},
           {"plain list with a file", other + "\n"},
           {"edit list", "# mpv EDL v0\n" + other + "\n"},
           {"concatenation", "ffconcat version 1.0\nfile '" + other + "'\n"},
       }) {
    SCOPED_TRACE(c.what);
    const std::string clip = Root() + "/posing.avi";
    WriteFile(clip, c.text);
    Process& show = StartShow({{"backcolor", "800000"}}, clip);
    Sleep(1500ms);
    EXPECT_TRUE(show.Running()) << show.Output();
    ExpectScreenCovered("with a clip that names another place");
    EXPECT_FALSE(GrabScreen().FindColour(kGreen, kTolerance)) << "the named clip plays";
    Key("Escape");
    EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    const int conn = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen);
    EXPECT_LT(conn, 0) << "the show connected to the address in the clip";
    if (conn >= 0) ::close(conn);
    char events[4096];
    EXPECT_LE(::read(watch, events, sizeof events), 0) << "the show opened the file the clip names";
  }
  ::close(watch);
  ::close(listener);
}

// Not a file to read. What is not a file at all (a folder, a link that leads nowhere)
// is a missing clip: the show ends at once. A FIFO or a device is a clip that does not
// play: the show does not wait for it, stays in its colour and ends on a key.
TEST_F(VideoProcessShow, ClipsThatAreNoRegularFilesNeverHoldTheShowUp) {
  struct Case {
    std::string what;
    std::function<void(const std::string&)> make;
    bool missing;
  };
  for (const Case& c : std::vector<Case>{
           {"FIFO", [](const std::string& at) { ::mkfifo(at.c_str(), 0644); }, false},
           {"device", [](const std::string& at) { ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0); }, false},
           {"folder", [](const std::string& at) { ::mkdir(at.c_str(), 0755); }, true},
           {"link loop", [](const std::string& at) { ASSERT_EQ(::symlink(at.c_str(), at.c_str()), 0); }, true},
       }) {
    SCOPED_TRACE(c.what);
    product_ = MakeProduct("acme");
    const std::string at = product_.File("~~flogo.avi");
    ::unlink(at.c_str());
    ::rmdir(at.c_str());
    c.make(at);
    WriteSettings(product_, {{"backcolor", "800000"}});
    Process& show = Start(product_, {"/s"});
    if (c.missing) {
      EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
      continue;
    }
    ASSERT_TRUE(WaitForWindow(show, 10s)) << show.Output();
    Sleep(1000ms);
    ASSERT_TRUE(show.Running()) << show.Output();
    ExpectScreenCovered("with a clip that is no file");
    Key("Escape");
    EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
  }
}

// The clip floats one pixel every floatspeed + 1 milliseconds, as seen on the screen
// (loosely here; the benchmark holds the tight figure).
TEST_F(VideoProcessShow, FloatsAtItsDesignedPace) {
  for (const int speed : {2, 9}) {
    SCOPED_TRACE("floatspeed " + std::to_string(speed));
    Process& show = StartShow({{"backcolor", "800000"}, {"floatspeed", std::to_string(speed)}},
                              SolidClip(kGreen, 80, 60, 5));
    ASSERT_TRUE(ClipShows(10s)) << show.Output();
    // Horizontal travel between samples, bounces left out (a bounce reverses one axis).
    double travelled = 0, seconds = 0;
    std::optional<int> lastX;
    auto lastT = std::chrono::steady_clock::now();
    const auto end = lastT + 2500ms;
    int lastDirection = 0;
    while (std::chrono::steady_clock::now() < end) {
      const auto box = GrabScreen().FindColour(kGreen, kTolerance);
      const auto t = std::chrono::steady_clock::now();
      if (box) {
        if (lastX) {
          const int dx = box->left - *lastX;
          const int direction = dx > 0 ? 1 : dx < 0 ? -1 : lastDirection;
          if (direction == lastDirection || lastDirection == 0) {
            travelled += std::abs(dx);
            seconds += std::chrono::duration<double>(t - lastT).count();
          }
          lastDirection = direction;
        }
        lastX = box->left;
        lastT = t;
      }
      Sleep(20ms);
    }
    const double designed = 1000.0 / (speed + 1);
    ASSERT_GT(seconds, 1.0);
    EXPECT_NEAR(travelled / seconds, designed, designed * 0.15) << show.Output();
    Key("Escape");
    EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
  }
}

// A clip of frames far larger than any screen the show could cover (16000 x 16000) is
// a clip that does not play: its video process stays within its memory bound (the
// peak of every one started, sampled while the show runs), the show goes on in its
// colour and ends on a key.
TEST_F(VideoProcessShow, AClipOfHugeFramesIsOneThatDoesNotPlay) {
  const std::string clip = MakeClip("huge-16000.avi", {"-f", "lavfi", "-i", "color=c=0x00ff00:s=16000x16000:r=5",
                                                       "-frames:v", "3", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
  ASSERT_FALSE(clip.empty());
  // Sampled from the start: the video process is forked before the show's window exists.
  product_ = MakeProduct("acme");
  InstallFile(product_, clip, "~~flogo.avi");
  WriteSettings(product_, {{"backcolor", "800000"}});
  Process& show = Start(product_, {"/s"});
  long peakKb = 0, peakVirtualKb = 0;
  int processes = 0;
  std::string limits;
  std::vector<pid_t> seen;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    for (const pid_t pid : ChildrenNamed(show.pid(), "vantera-video")) {
      if (std::find(seen.begin(), seen.end(), pid) == seen.end()) seen.push_back(pid);
      const std::string hwm = Field("/proc/" + std::to_string(pid) + "/status", "VmHWM");
      if (!hwm.empty()) peakKb = std::max(peakKb, std::stol(hwm));
      const std::string vm = Field("/proc/" + std::to_string(pid) + "/status", "VmPeak");
      if (!vm.empty()) peakVirtualKb = std::max(peakVirtualKb, std::stol(vm));
      // The bound is set soon after the process is named: a read in between sees none.
      std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/limits"));
      for (std::string line; std::getline(in, line);)
        if (line.rfind("Max address space", 0) == 0 && line.find("unlimited") == std::string::npos) limits = line;
    }
    Sleep(20ms);
  }
  processes = static_cast<int>(seen.size());
  ASSERT_TRUE(WaitForWindow(show, 10s, [&](const WindowInfo& w) {
    return w.width == screen.width && w.height == screen.height;
  })) << "no full-screen window:\n" << show.Output();
  std::printf("huge frames: video process peak %ld MB (address space %ld MB) over %d process(es)\n", peakKb / 1024,
              peakVirtualKb / 1024, processes);
  EXPECT_GT(processes, 0) << show.Output();
  EXPECT_LT(peakKb, 700 * 1024) << "the video process's peak";
#if !defined(VANTERA_SANITIZED_BUILD)
  EXPECT_NE(limits.find("2147483648"), std::string::npos) << "no address-space bound: " << limits;
#endif
  ASSERT_TRUE(show.Running()) << show.Output();
  ExpectScreenCovered("with a clip of huge frames");
  EXPECT_FALSE(GrabScreen().FindColour(kGreen, kTolerance).has_value()) << "a frame of the clip shows";
  Key("a");
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
