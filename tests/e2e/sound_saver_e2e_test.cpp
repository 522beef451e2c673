// The whole show, heard: the CD and the MIDI music play together through the sound
// server, and both fall silent when the show ends.
#include <cstdio>
#include <string>

#include "e2e/harness.h"
#include "platform/mci_sound.h"

namespace vantera::e2e {
namespace {

using testsound::kSoundDb;
using testsound::NowMs;

// Playback streams of one process that are running (not corked) on the sound server.
int RunningStreamsOf(pid_t pid) {
  // Errors go to /dev/null, so with no server to ask the text is empty and the count is 0. The -1
  // for a failed popen can't equal the 2 the test waits for, so the caller just polls again.
  FILE* p = ::popen("pactl list sink-inputs 2>/dev/null", "r");
  if (!p) return -1;
  std::string all;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) all += buffer;
  ::pclose(p);
  int count = 0;
  std::size_t at = 0;
  while ((at = all.find("Sink Input #", at)) != std::string::npos) {
    const std::size_t next = all.find("Sink Input #", at + 1);
    // One block runs from its header up to the next one; the last has no successor and takes the
    // rest of the text.
    const std::string block = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // The closing quote is part of the match, so pid 12 does not also count the streams of pid
    // 123.
    if (block.find("application.process.id = \"" + std::to_string(pid) + "\"") != std::string::npos &&
        block.find("Corked: no") != std::string::npos)
      ++count;
    // Step past this header's first character, or find would return the same one forever.
    at = at + 1;
  }
  return count;
}

class SoundShow : public E2eTest {};

TEST_F(SoundShow, CdAndSequencePlayTogetherAndStopWithTheShow) {
  if (const std::string why = testsound::SoundServerMissing(); !why.empty()) GTEST_SKIP() << why;
  testsound::SoundLock lock;
  Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
  testsound::WriteFile(p.File("tune.mid"), testsound::MidiTune(200, 150));
  const auto cue = testsound::WriteCdImage(Root(), 30);
  WriteSettings(p, {{"cdaudio", "yes"}, {"midifile", "tune.mid"}, {"loopmidi", "yes"}, {"avisound", "no"}});

  testsound::Recorder recorder;
  ASSERT_TRUE(recorder.Running()) << "parec records nothing from " << testsound::MonitorSource();
  // Taken before the process starts, so the printed figure includes the program's loading time.
  const std::int64_t started = NowMs();
  StartOptions options;
  options.env["VANTERA_CDROM"] = cue.string();  // the disc image stands in for the drive
  Process& show = Start(p, {"/s"}, options);
  ASSERT_TRUE(WaitForWindow(show)) << show.Output();
  // Exactly two: a single stream mixing both, or a third one, fails here too.
  ASSERT_TRUE(WaitUntil([&] { return RunningStreamsOf(show.pid()) == 2; }, 5s))
      << "the CD and the sequence each play a stream; found " << RunningStreamsOf(show.pid()) << "\n"
      << show.Output();
  const std::int64_t firstSound = recorder.FirstLoud(started, kSoundDb);
  std::printf("[ figure   ] show: first sound %lld ms after start\n", static_cast<long long>(firstSound - started));
  EXPECT_GT(recorder.LevelOver(1000), kSoundDb) << show.Output();

  Key("Escape");
  const std::int64_t key = NowMs();
  ASSERT_EQ(show.WaitExit(5s), 0) << show.Output();
  const std::int64_t ended = NowMs();
  std::printf("[ figure   ] show: ended %lld ms after the key\n", static_cast<long long>(ended - key));
  // Leaves something to measure: the check below skips the first 200 ms after the exit and covers
  // the roughly 600 ms that follow.
  Sleep(800ms);
  // Minus infinity is the decibel level of all-zero samples, so even a faint remainder fails.
  EXPECT_EQ(recorder.LevelDb(ended + 200, NowMs()), -INFINITY) << "silent within 200 ms of the end";
}

// No sound server at all: the show runs silently and ends on a key as usual.
TEST_F(SoundShow, WithoutASoundServerTheShowGoesOnSilently) {
  Product p = MakeProduct("acme");
  InstallFile(p, SolidClip(0x00ff00), "~~flogo.avi");
  testsound::WriteFile(p.File("tune.mid"), testsound::MidiTune(20, 150));
  const auto cue = testsound::WriteCdImage(Root(), 5);
  WriteSettings(p, {{"cdaudio", "yes"}, {"midifile", "tune.mid"}, {"loopmidi", "yes"}});
  StartOptions options;
  options.env["VANTERA_CDROM"] = cue.string();
  // Set for the show's process alone: a sound server running on the machine stays up, but this
  // show looks for it at a socket under the test's own directory.
  options.env["PULSE_SERVER"] = "unix:" + Root() + "/no-sound-server";
  const std::int64_t started = NowMs();
  Process& show = Start(p, {"/s"}, options);
  ASSERT_TRUE(WaitForWindow(show)) << show.Output();
  // A mapped window may not be painted yet, so wait until the corner loses the desktop's colour;
  // the time printed next includes this wait.
  ASSERT_TRUE(WaitUntil([&] { return Pixel(0, 0) != kDesktopColour; }, 5s));
  std::printf("[ figure   ] show without sound server: window after %lld ms\n",
              static_cast<long long>(NowMs() - started));
  // Time for a failed sound start to bring the show down, which the next check would notice.
  Sleep(1500ms);
  EXPECT_TRUE(show.Running()) << show.Output();
  Key("Escape");
  EXPECT_EQ(show.WaitExit(5s), 0) << show.Output();
}

}  // namespace
}  // namespace vantera::e2e
