// The real devices given bad input: they stay silent or play what they can, answer at
// once, and never crash.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/mci_sound.h"
#include "platform/media/media_devices.h"

namespace vantera {
namespace {

using namespace testsound;

struct Files {
  std::filesystem::path dir = TempDir("bad");
  Files() {
    const std::string tune = MidiTune(8, 100);
    WriteFile(dir / "tune.mid", tune);
    WriteFile(dir / "cut.mid", tune.substr(0, tune.size() / 2));     // the track ends early
    WriteFile(dir / "head.mid", tune.substr(0, 14));                 // the header alone
    std::string lying = tune;
    lying[21] = '\x7F';                                              // a track length far too long
    WriteFile(dir / "lying.mid", lying);
    WriteFile(dir / "noise.mid", std::string(4000, '\xA5'));
    // A header whose length runs to the very end: no room for a track after it.
    std::string edge = tune.substr(0, 30);
    edge[4] = 0, edge[5] = 0, edge[6] = 0, edge[7] = 30 - 9;
    WriteFile(dir / "edge.mid", edge);
    // A sequence wrapped in a RIFF file, as .rmi files are.
    std::string rmid = "RIFF";
    Put(rmid, static_cast<std::uint32_t>(4 + 8 + 4 + 8 + tune.size()), 4, false);
    rmid += "RMIDLIST";
    Put(rmid, 4, 4, false);
    rmid += "INFOdata";
    Put(rmid, static_cast<std::uint32_t>(tune.size()), 4, false);
    WriteFile(dir / "wrapped.rmi", rmid + tune);
    const std::string wave = WaveTone(0.3);
    WriteFile(dir / "cut.wav", wave.substr(0, 60));                  // the data chunk ends early
    WriteFile(dir / "head.wav", wave.substr(0, 30));                 // not even a whole header
    WriteFile(dir / "noise.wav", std::string(4000, '\x5A'));
    WriteFile(dir / "x.wav", tune);                                  // a sequence in disguise
    WriteFile(dir / "-n \"a b\".wav", wave);
    std::filesystem::create_directories(dir / "folder.wav");
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string P(const char* name) const { return (dir / name).string(); }
};

TEST(MciBadInput, BrokenSequencesOpenOrFailAndNeverHang) {
  if (const std::string why = SoundServerMissing(); !why.empty()) GTEST_SKIP() << why;
  SoundLock lock;
  Files f;
  auto media = media::CreateMedia();
  EXPECT_EQ(media->SendString("open " + f.P("edge.mid") + " type sequencer alias midifile", nullptr, 0), mci::kCannotPlay);
  for (const char* name : {"cut.mid", "head.mid", "lying.mid", "noise.mid"}) {
    const std::int64_t start = NowMs();
    const mci::Error opened =
        media->SendString("open " + f.P(name) + " type sequencer alias midifile", nullptr, 0);
    if (opened == mci::kOk) {
      EXPECT_EQ(media->SendString("play midifile", nullptr, 0), mci::kOk) << name;
      // Whatever it makes of the file, the sequence is over well before the next poll.
      char mode[100] = "";
      const std::int64_t until = NowMs() + 3000;
      do {
        SleepMs(50);
        media->SendString("status midifile mode", mode, sizeof mode);
      } while (std::string(mode) == "playing" && NowMs() < until);
      EXPECT_EQ(std::string(mode), "stopped") << name;
      EXPECT_EQ(media->SendString("close midifile", nullptr, 0), mci::kOk) << name;
    } else {
      EXPECT_EQ(opened, mci::kCannotPlay) << name;
    }
    EXPECT_LT(NowMs() - start, 3500) << name;
  }
  // After all that, a good sequence still plays, bare or wrapped.
  ASSERT_EQ(media->SendString("open " + f.P("wrapped.rmi") + " alias midifile", nullptr, 0), mci::kOk);
  EXPECT_EQ(media->SendString("play midifile", nullptr, 0), mci::kOk);
  char mode[100] = "";
  media->SendString("status midifile mode", mode, sizeof mode);
  EXPECT_EQ(std::string(mode), "playing");
  EXPECT_EQ(media->SendString("close midifile", nullptr, 0), mci::kOk);
}

TEST(MciBadInput, WaveformsThatAreNoneStaySilent) {
  if (const std::string why = SoundServerMissing(); !why.empty()) GTEST_SKIP() << why;
  SoundLock lock;
  Files f;
  auto media = media::CreateMedia();
  const struct {
    const char* name;
    bool plays;
  } rows[] = {
      {"head.wav", false}, {"noise.wav", false}, {"x.wav", false},
      {"folder.wav", false}, {"missing.wav", false}, {"-n \"a b\".wav", true},
  };
  for (const auto& row : rows) {
    const std::int64_t start = NowMs();
    EXPECT_EQ(media->PlaySound(f.P(row.name).c_str(), snd::kAsync | snd::kNoDefault), row.plays) << row.name;
    EXPECT_LT(NowMs() - start, 500) << row.name;
  }
  // A cut data chunk plays what is there, or nothing; either way it returns.
  media->PlaySound(f.P("cut.wav").c_str(), snd::kAsync | snd::kNoDefault | snd::kLoop);
  media->PlaySound(nullptr, snd::kNoDefault);
}

TEST(MciBadInput, WithoutASoundfontTheSequencerIsNoDevice) {
  Files f;
  ::setenv("VANTERA_SOUNDFONT", f.P("missing.sf2").c_str(), 1);
  auto media = media::CreateMedia();
  // The soundfont is looked for at the first open.
  EXPECT_EQ(media->SendString("open " + f.P("tune.mid") + " type sequencer alias midifile", nullptr, 0),
            mci::kNoDevice);
  ::unsetenv("VANTERA_SOUNDFONT");
  EXPECT_EQ(media->SendString("play midifile", nullptr, 0), mci::kUnknownAlias);
}

// In a process of its own: the audio output, once up, stays up for the process.
TEST(MciBadInput, WithoutASoundServerEverythingAnswersAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Files f;
        const auto cue = WriteCdImage(f.dir, 2);
        ::setenv("PULSE_SERVER", ("unix:" + f.P("no-server")).c_str(), 1);
        ::setenv("VANTERA_CDROM", cue.c_str(), 1);
        auto media = media::CreateMedia();
        const std::int64_t start = NowMs();
        int failures = 0;
        if (media->SendString("open " + f.P("tune.mid") + " type sequencer alias midifile", nullptr, 0) !=
            mci::kNoDevice)
          failures |= 1;
        if (media->PlaySound(f.P("-n \"a b\".wav").c_str(), snd::kAsync | snd::kNoDefault)) failures |= 2;
        media->SendString("open CDAudio alias mycd", nullptr, 0);
        if (media->SendString("play mycd", nullptr, 0) != mci::kNoDevice) failures |= 4;
        media->SendString("close mycd", nullptr, 0);
        if (NowMs() - start > 1500) failures |= 8;
        std::exit(failures);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vantera
