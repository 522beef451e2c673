// The real devices, heard: what they play is recorded from the sound server's monitor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "platform/media/media_devices.h"
#include "platform/mci_sound.h"

namespace vantera {
namespace {

using namespace testsound;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro expanded in the
// test body itself; inside a helper it would end just the helper.
#define SKIP_WITHOUT_SOUND_SERVER()                              \
  do {                                                           \
    if (const std::string why = SoundServerMissing(); !why.empty()) \
      GTEST_SKIP() << why;                                       \
  } while (0)

// The lock is the first member, so it is taken before the folder and the recorder exist. The
// destructor body runs ahead of member destruction, so both are gone by the time the lock is
// released. Keep this member order.
struct Heard {
  SoundLock lock;
  std::unique_ptr<Recorder> recorder;
  std::filesystem::path dir;

  explicit Heard(const std::string& name) : dir(TempDir(name)) {
    recorder = std::make_unique<Recorder>();
  }
  ~Heard() {
    recorder.reset();
    std::error_code ec;
    // The error code overload reports a failed removal in ec; an exception leaving this destructor
    // would end the program.
    std::filesystem::remove_all(dir, ec);
  }
  double Level(std::int64_t from, std::int64_t to) const { return recorder->LevelDb(from, to); }
  double Over(int ms) const { return recorder->LevelOver(ms); }
};

// One string carries both outcome and text: success without text gives "", failure gives "error "
// and the code, so comparing with "" also checks success. The buffer starts uninitialised, so a
// successful SendString has to leave a terminated string in it.
std::string Send(Media& media, const std::string& command) {
  char reply[100];
  const mci::Error e = media.SendString(command, reply, sizeof reply);
  return e == mci::kOk ? std::string(reply) : "error " + std::to_string(e);
}

TEST(MciSound, SequenceSoundsAndStopsOnStop) {
  SKIP_WITHOUT_SOUND_SERVER();
  Heard heard("midi");
  ASSERT_TRUE(heard.recorder->Running()) << "parec records nothing from " << MonitorSource();
  WriteFile(heard.dir / "tune.mid", MidiTune(40, 150));
  // Lookup of a name before :: passes over variables, so the namespace is still found although the
  // new variable shares its name.
  auto media = media::CreateMedia();
  // Taken before the open, so the printed figure covers both the open and the play command.
  const std::int64_t asked = NowMs();
  ASSERT_EQ(Send(*media, "open " + (heard.dir / "tune.mid").string() + " type sequencer alias midifile"), "");
  ASSERT_EQ(Send(*media, "play midifile"), "");
  EXPECT_GT(heard.Over(800), kSoundDb) << "the sequence sounds";
  const std::int64_t first = heard.recorder->FirstLoud(asked, kSoundDb);
  std::cout << "[ figure   ] sequence: first sound " << first - asked << " ms after open\n";
  EXPECT_EQ(Send(*media, "status midifile mode"), "playing");

  ASSERT_EQ(Send(*media, "stop midifile"), "");
  // Read once the stop has returned. After the 700 ms sleep the checked window runs from 200 to
  // about 700 ms past the stop; the skipped part leaves room for sound already on its way.
  const std::int64_t stopped = NowMs();
  SleepMs(700);
  EXPECT_EQ(heard.Level(stopped + 200, NowMs()), -INFINITY) << "silent within 200 ms of stop";
  EXPECT_EQ(Send(*media, "status midifile mode"), "stopped");
  EXPECT_EQ(Send(*media, "close midifile"), "");
}

TEST(MciSound, SequenceEndReadsAsStoppedAtItsLastNote) {
  SKIP_WITHOUT_SOUND_SERVER();
  Heard heard("midi-end");
  WriteFile(heard.dir / "short.mid", MidiTune(2, 200));
  auto media = media::CreateMedia();
  ASSERT_EQ(Send(*media, "open " + (heard.dir / "short.mid").string() + " type sequencer alias midifile"), "");
  ASSERT_EQ(Send(*media, "play midifile"), "");
  EXPECT_EQ(Send(*media, "status midifile mode"), "playing");
  // No stop command is sent in this test: the mode has to change by itself once the tune has run
  // out.
  SleepMs(1000);
  // The player itself keeps running for a while after the last event.
  EXPECT_EQ(Send(*media, "status midifile mode"), "stopped");
  EXPECT_EQ(Send(*media, "close midifile"), "");
  // A fresh open of the same alias plays again.
  ASSERT_EQ(Send(*media, "open " + (heard.dir / "short.mid").string() + " type sequencer alias midifile"), "");
  ASSERT_EQ(Send(*media, "play midifile"), "");
  EXPECT_GT(heard.Over(300), kSoundDb);
  EXPECT_EQ(Send(*media, "close midifile"), "");
}

TEST(MciSound, WaveformOnceRepeatedAndSilenced) {
  SKIP_WITHOUT_SOUND_SERVER();
  Heard heard("wave");
  const std::string once = (heard.dir / "once.wav").string();
  WriteFile(once, WaveTone(0.4));
  auto media = media::CreateMedia();

  // Flags 3: once, in the background.
  const std::int64_t asked = NowMs();
  ASSERT_TRUE(media->PlaySound(once.c_str(), snd::kAsync | snd::kNoDefault));
  // The tone lasts 0.4 s, so a call that waited for its end would need at least 400 ms and miss
  // this limit.
  EXPECT_LT(NowMs() - asked, 300) << "returns at once";
  EXPECT_GT(heard.Over(300), kSoundDb);
  std::cout << "[ figure   ] waveform: first sound " << heard.recorder->FirstLoud(asked, kSoundDb) - asked
            << " ms after the call\n";
  SleepMs(500);
  EXPECT_EQ(heard.Over(500), -INFINITY) << "played once";

  // Flags 11: again and again, until the null name.
  ASSERT_TRUE(media->PlaySound(once.c_str(), snd::kAsync | snd::kNoDefault | snd::kLoop));
  // Two passes of 0.4 s take 800 ms, so a sound heard after this pause comes from the repetition.
  SleepMs(1000);
  EXPECT_GT(heard.Over(500), kSoundDb) << "still sounding after two passes";
  // The result tells whether there was a sound to stop: true here while the loop runs, false for
  // the same call below.
  EXPECT_TRUE(media->PlaySound(nullptr, snd::kNoDefault));
  const std::int64_t stopped = NowMs();
  SleepMs(700);
  EXPECT_EQ(heard.Level(stopped + 200, NowMs()), -INFINITY) << "silent within 200 ms of the null name";
  EXPECT_FALSE(media->PlaySound(nullptr, snd::kNoDefault)) << "nothing was left to stop";
}

TEST(MciSound, CdPlaysOnAfterCloseAndStopsThroughAFreshHandle) {
  SKIP_WITHOUT_SOUND_SERVER();
  Heard heard("cd");
  const auto cue = WriteCdImage(heard.dir, 20);
  ::setenv("VANTERA_CDROM", cue.c_str(), 1);
  // The variable is set just around this call, so the image path has to be picked up here and not
  // at the later open.
  auto media = media::CreateMedia();
  ::unsetenv("VANTERA_CDROM");

  const std::int64_t asked = NowMs();
  EXPECT_EQ(Send(*media, "open CDAudio alias mycd"), "");
  EXPECT_EQ(Send(*media, "play mycd"), "");
  EXPECT_EQ(Send(*media, "close mycd"), "");
  EXPECT_GT(heard.Over(800), kSoundDb) << "the disc plays on after its handle closed";
  std::cout << "[ figure   ] cd audio: first sound " << heard.recorder->FirstLoud(asked, kSoundDb) - asked
            << " ms after open\n";

  // The alias is free again after the close, and the new handle reports the state of the disc, not
  // a fresh "stopped" of its own.
  EXPECT_EQ(Send(*media, "open CDAudio alias mycd"), "");
  EXPECT_EQ(Send(*media, "status mycd mode"), "playing");
  EXPECT_EQ(Send(*media, "stop mycd"), "");
  const std::int64_t stopped = NowMs();
  EXPECT_EQ(Send(*media, "status mycd mode"), "stopped");
  EXPECT_EQ(Send(*media, "close mycd"), "");
  SleepMs(700);
  EXPECT_EQ(heard.Level(stopped + 200, NowMs()), -INFINITY) << "silent within 200 ms of stop";
}

}  // namespace
}  // namespace vantera
