// The video window against video processes that misbehave: this test binary plays the
// video process itself (main() hands "--video-process" to ScriptedVideoProcess), acting
// out the script named by $VANTERA_TEST_VIDEO_SCRIPT.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

#include "platform/media/video_protocol.h"
#include "platform/media/video_window.h"
#include "platform/types.h"

namespace vantera::qt::testing {

using media::VideoMessage;
using media::VideoMessageKind;

namespace {

void Say(int socket, VideoMessageKind kind, std::int64_t a = 0, int width = 0, int height = 0) {
  VideoMessage m;
  m.kind = kind;
  m.a = a;
  m.width = width;
  m.height = height;
  media::SendVideoMessage(socket, m);
}

// Waits for the show's messages until it is gone; `onPlay` runs at "play".
void Serve(int socket, const std::function<void()>& onPlay = {}) {
  for (;;) {
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) return;
    VideoMessage m;
    int r;
    while ((r = media::ReceiveVideoMessage(socket, m)) > 0)
      if (r == 1 && m.kind == VideoMessageKind::kPlay && onPlay) onPlay();
    if (r < 0) return;
  }
}

void SendRaw(int socket, const void* bytes, std::size_t size) {
  [[maybe_unused]] ssize_t n = send(socket, bytes, size, MSG_NOSIGNAL);
}

}  // namespace

int ScriptedVideoProcess(int socket) {
  const char* counter = std::getenv("VANTERA_TEST_VIDEO_STARTS");
  if (counter) std::ofstream(counter, std::ios::app) << "started\n";
  std::istringstream script(std::getenv("VANTERA_TEST_VIDEO_SCRIPT") ? std::getenv("VANTERA_TEST_VIDEO_SCRIPT") : "");
  std::string what;
  script >> what;
  Say(socket, VideoMessageKind::kHello, getpid());
  if (what == "size") {
    int w = 0, h = 0;
    script >> w >> h;
    Say(socket, VideoMessageKind::kOpened, 0, w, h);
    Serve(socket, [&] { Say(socket, VideoMessageKind::kMode, 1); });
  } else if (what == "garbage") {
    const char shortPacket[10] = {1, 0, 0, 0, 11, 0, 0, 0, 0, 0};
    SendRaw(socket, shortPacket, sizeof shortPacket);
    char longPacket[sizeof(VideoMessage) * 3];
    std::memset(longPacket, 0xff, sizeof longPacket);
    SendRaw(socket, longPacket, sizeof longPacket);
    VideoMessage wrong;
    wrong.version = 99;
    wrong.kind = VideoMessageKind::kOpened;
    wrong.width = wrong.height = 1000;
    media::SendVideoMessage(socket, wrong);
    Say(socket, VideoMessageKind::kFrame, 99);
    Say(socket, VideoMessageKind::kFrame, -1);
    Say(socket, static_cast<VideoMessageKind>(12345), 7);
    Say(socket, VideoMessageKind::kOpened, 0, 64, 48);
    Say(socket, VideoMessageKind::kOpened, 0, 5000, 5000);  // a second size changes nothing
    Say(socket, VideoMessageKind::kFrame, 2);               // no memory was given yet
    Serve(socket, [&] { Say(socket, VideoMessageKind::kMode, 1); });
  } else if (what == "crash-on-play") {
    Say(socket, VideoMessageKind::kOpened, 0, 64, 48);
    Serve(socket, [] { raise(SIGKILL); });
  } else if (what == "silent") {
    Serve(socket);
  }
  // "exit", or anything else: gone at once.
  return 0;
}

namespace {

class VideoWindowAgainstItsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    clip_ = dir_.filePath("clip.avi").toStdString();
    std::ofstream(clip_) << "the scripted process never reads it";
    starts_ = dir_.filePath("starts").toStdString();
    qputenv("VANTERA_TEST_VIDEO_STARTS", QByteArray::fromStdString(starts_));
    parent_ = std::make_unique<QWidget>();
    parent_->resize(640, 480);
    design_.name = "imgPicture";
    design_.kind = ControlKind::VideoWindow;
    design_.bounds = {150, 150, 1500, 450};
  }
  void TearDown() override {
    video_.reset();
    parent_.reset();
    qunsetenv("VANTERA_TEST_VIDEO_SCRIPT");
    qunsetenv("VANTERA_TEST_VIDEO_STARTS");
  }

  VideoWindow& Open(const std::string& script) {
    qputenv("VANTERA_TEST_VIDEO_SCRIPT", QByteArray::fromStdString(script));
    video_ = media::CreateVideoWindow(parent_.get(), design_);
    video_->SetClipFile(clip_);
    return *video_;
  }

  int Starts() const {
    std::ifstream in(starts_);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  static int OpenHandles() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
  }

  static void RunEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  QTemporaryDir dir_;
  std::string clip_, starts_;
  std::unique_ptr<QWidget> parent_;
  ControlSpec design_;
  std::unique_ptr<VideoWindow> video_;
};

// A frame size out of all reason is a clip that does not open: the control keeps its
// size and never plays; a sane one sizes the control.
TEST_F(VideoWindowAgainstItsProcess, FrameSizesOutsideReasonLeaveTheClipClosed) {
  struct Case {
    int width, height;
    bool opens;
  };
  for (const Case& c : {Case{0, 0, false}, Case{100000, 100000, false}, Case{-5, 10, false},
                        Case{16385, 10, false}, Case{64, 48, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    VideoWindow& v = Open("size " + std::to_string(c.width) + " " + std::to_string(c.height));
    const Rect px = v.Bounds(Unit::Pixels);
    if (c.opens) {
      EXPECT_EQ(px.width, 64);
      EXPECT_EQ(px.height, 48);
      EXPECT_EQ(v.Mode(), "stopped");
      v.SendCommand("play repeat");
      RunEventsFor(300);
      EXPECT_EQ(v.Mode(), "playing");
    } else {
      EXPECT_EQ(px.width, 100) << "the size changed";
      EXPECT_EQ(px.height, 30);
      v.SendCommand("play repeat");
      RunEventsFor(100);
      EXPECT_EQ(v.Mode(), "") << "a clip that did not open plays";
    }
  }
}

// Packets that are no message, of another version, of an unknown kind, or frames that
// name no memory of ours are dropped; the first sane size counts.
TEST_F(VideoWindowAgainstItsProcess, GarbageFromTheProcessIsDropped) {
  VideoWindow& v = Open("garbage");
  EXPECT_EQ(v.Bounds(Unit::Pixels).width, 64);
  EXPECT_EQ(v.Bounds(Unit::Pixels).height, 48);
  v.SetVisible(true);
  v.SendCommand("play repeat");
  RunEventsFor(300);
  EXPECT_EQ(v.Mode(), "playing");
}

// A process that ends at once or says nothing: opening gives up (the latter after its
// time-out) and the control never plays.
TEST_F(VideoWindowAgainstItsProcess, AProcessThatNeverOpensTheClipLeavesItClosed) {
  for (const char* script : {"exit", "silent"}) {
    SCOPED_TRACE(script);
    VideoWindow& v = Open(script);
    EXPECT_EQ(v.Mode(), "");
    EXPECT_EQ(v.Bounds(Unit::Pixels).width, 100);
  }
}

// A process that dies whenever the clip plays is started again three times, then the
// control gives up and says it does not play: nothing floats, nothing spins.
TEST_F(VideoWindowAgainstItsProcess, AProcessThatKeepsDyingIsStartedAgainThreeTimes) {
  const int handlesBefore = OpenHandles();
  VideoWindow& v = Open("crash-on-play");
  ASSERT_EQ(v.Bounds(Unit::Pixels).width, 64);
  v.SetVisible(true);
  v.SendCommand("play repeat");
  RunEventsFor(2000);
  EXPECT_EQ(Starts(), 4) << "one start and three more";
  EXPECT_NE(v.Mode(), "playing");
  video_.reset();
  RunEventsFor(50);
  EXPECT_EQ(OpenHandles(), handlesBefore) << "file handles left behind";
}

}  // namespace
}  // namespace vantera::qt::testing
