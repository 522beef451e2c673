// The saver's background sound: the command texts it sends, in their order, and the
// repeat rules of the sequencer poll and the waveform player.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "look/layouts.h"
#include "saver/music.h"

namespace vantera {
namespace {

using Lines = std::vector<std::string>;

// Sees every request on its way to the fake devices: the reply buffer as it arrives.
class BufferSpy final : public Media {
 public:
  explicit BufferSpy(Media& inner) : inner_(inner) {}
  // The buffer is copied before the call is passed on, because the device writes its reply into
  // the same memory. A null buffer with a length other than zero is recorded as a text of its own,
  // so a test that expects no buffers fails on it.
  mci::Error SendString(std::string_view command, char* reply, std::size_t length) override {
    if (reply) buffers.emplace_back(reply, length);
    else if (length != 0) buffers.emplace_back("length without buffer");
    return inner_.SendString(command, reply, length);
  }
  bool PlaySound(const char* name, unsigned flags) override { return inner_.PlaySound(name, flags); }
  std::vector<std::string> buffers;

 private:
  // Not owned: the wrapped object must outlive the spy.
  Media& inner_;
};

// A saver window whose Timer1 runs the music poll, over the fake platform.
struct MusicFixture : FormEvents {
  // The order of these members matters: each is built from ones above it, and destruction in
  // reverse order lets the music go before the form, state and program it was given.
  fake::FakePlatform fake;
  BufferSpy spy{fake};
  // The spy takes the Media place and the fake the other three, so a sound command passes the spy
  // first and still ends up in the fake's log.
  Program program{Platform{fake, fake, spy, fake}};
  SaverState state;
  std::unique_ptr<Form> saver;
  std::unique_ptr<Music> music;

  MusicFixture() {
    program.dataDir = fake.DataDir();
    // Looping is off unless a test turns it on.
    state.loopMusic = "no";
    // The fixture is its own event receiver: ticks of the form's timer arrive in Timer below,
    // which hands them to the music.
    saver = fake.CreateForm(layouts::Saver(), *this);
    saver->Show();
    music = std::make_unique<Music>(program, *saver, state);
    // Building and showing the window leaves entries behind; the tests compare whole lists and
    // need an empty log.
    fake.log.clear();
  }
  void Timer(Control& c) override {
    if (c.Name() == "Timer1") music->PollMusic();
  }
  // Sets the name and creates the file under the data folder, because StartMusic starts nothing
  // when the file is missing. The data folder must be set before this is called.
  void UseFile(const std::string& name, std::string bytes = "MThd") {
    state.musicFile = name;
    fake.AddFile(program.DataFile(name), std::move(bytes));
  }
  // A looping sequence whose every status query answers "stopped".
  void LoopingSequenceThatHasEnded() {
    UseFile("tune.mid");
    state.loopMusic = "yes";
    fake.onMci = [](std::string_view, std::string& reply) {
      reply = "stopped";
      return mci::kOk;
    };
  }
  // Timer switches are taken from the same log as the commands, so a test can check their order
  // against each other.
  Lines Sound() const { return fake.Calls({"mci(", "sndPlaySound(", "frmSaver.Timer1"}); }
  // Time moves only through Yield, which also runs the events that fall due on the way, poll ticks
  // among them.
  void RunUntil(std::int64_t ms) {
    while (fake.Now() < ms) fake.Yield();
  }
};

TEST(Music, CdThenMidiStartInTheirOrder) {
  MusicFixture f;
  f.UseFile("tune.mid");
  f.music->StartCdAudio();
  EXPECT_TRUE(f.music->StartMusic());
  // Timer1 goes on last, once the sequence is open and playing; the CD commands do not touch it.
  EXPECT_EQ(f.Sound(), (Lines{
                           "mci(open CDAudio alias mycd)=0",
                           "mci(play mycd)=0",
                           "mci(close mycd)=0",
                           "mci(open /win/vantera/tune.mid type sequencer alias midifile)=0",
                           "mci(play midifile)=0",
                           "frmSaver.Timer1.on",
                       }));
  // Every command but the status query goes without a reply buffer.
  EXPECT_EQ(f.spy.buffers, Lines{});
}

TEST(Music, CdStopSequence) {
  MusicFixture f;
  // Nothing was started here: the stop sequence opens the device for itself and does not depend on
  // an earlier start.
  f.music->StopCdAudio();
  EXPECT_EQ(f.Sound(), (Lines{"mci(open CDAudio alias mycd)=0", "mci(stop mycd)=0", "mci(close mycd)=0"}));
}

TEST(Music, AnyNameThatDoesNotEndInWavGoesToTheSequencer) {
  // The path follows "open " as it stands: blanks, quotes and dashes included.
  const struct {
    const char* name;
    const char* open;
  } rows[] = {
      {"song", "open /win/vantera/song type sequencer alias midifile"},
      {"song.wave", "open /win/vantera/song.wave type sequencer alias midifile"},
      {"my tune.mid", "open /win/vantera/my tune.mid type sequencer alias midifile"},
      {"-x \"q\".rmi", "open /win/vantera/-x \"q\".rmi type sequencer alias midifile"},
      {"av", "open /win/vantera/av type sequencer alias midifile"},
  };
  for (const auto& row : rows) {
    MusicFixture f;
    f.UseFile(row.name);
    EXPECT_TRUE(f.music->StartMusic()) << row.name;
    // This list holds the bare command texts, without the "mci(" and the result that the log adds.
    EXPECT_EQ(f.fake.mciCommands, (Lines{row.open, "play midifile"})) << row.name;
    EXPECT_TRUE((*f.saver)["Timer1"].Enabled()) << row.name;
  }
}

TEST(Music, WaveformLoopsUnlessLoopingIsExactlyNo) {
  // The ending counts in any case and without a dot, so "wav" alone is a waveform. The loop
  // setting is compared exactly: "No" still loops. Flags 3 are asynchronous (1) plus no default
  // sound (2); looping adds 8 and gives 11.
  const struct {
    const char* name;
    const char* loop;
    unsigned flags;
  } rows[] = {
      {"tune.wav", "no", 3},  {"tune.wav", "yes", 11}, {"tune.wav", "YES", 11},
      {"tune.wav", "", 11},   {"tune.wav", "No", 11},  {"TUNE.WAV", "no", 3},
      {"Tune.Wav", "yes", 11}, {"a b.wav", "no", 3},   {"wav", "no", 3},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    MusicFixture f;
    f.UseFile(row.name, "RIFF");
    f.state.loopMusic = row.loop;
    const std::int64_t before = f.fake.Now();
    EXPECT_TRUE(f.music->StartMusic()) << "row " << i;
    EXPECT_EQ(f.Sound(), Lines{"sndPlaySound(/win/vantera/" + std::string(row.name) + "," +
                               std::to_string(row.flags) + ")"})
        << "row " << i;
    // The pause: more than one second, with the events flowing; the poll stays off.
    const std::int64_t paused = f.fake.Now() - before;
    EXPECT_GT(paused, 1000) << "row " << i;
    EXPECT_LE(paused, 1002) << "row " << i;
    EXPECT_FALSE((*f.saver)["Timer1"].Enabled()) << "row " << i;
  }
}

TEST(Music, WaveformPauseLetsInputThrough) {
  MusicFixture f;
  f.UseFile("tune.wav", "RIFF");
  bool seen = false;
  // The event at 500 ms falls inside the pause of just over 1000 ms, so it has run on return only
  // if StartMusic lets events through while it waits.
  f.fake.At(500, [&] { seen = true; });
  f.music->StartMusic();
  EXPECT_TRUE(seen);
}

TEST(Music, PollRepeatsOnlyForExactlyYes) {
  // The sequence counts as still running when the reply contains "playing" in lower case; any
  // other reply, a blank one included, closes it. Only then does the loop setting matter: exactly
  // "yes" reopens it, anything else turns the timer off.
  const struct {
    const char* loop;
    const char* reply;
    Lines after;  // what the poll sends after its status query
    bool timerOn;
  } rows[] = {
      {"yes", "playing", {}, true},
      {"no", "playing", {}, true},
      {"yes", "stopped", {"close midifile", "open /win/vantera/tune.mid type sequencer alias midifile", "play midifile"}, true},
      {"no", "stopped", {"close midifile"}, false},
      {"Yes", "stopped", {"close midifile"}, false},
      {"", "stopped", {"close midifile"}, false},
      {"no", "", {"close midifile"}, false},           // no reply: the buffer stays blank
      {"no", "Playing", {"close midifile"}, false},    // the test is case-sensitive
      {"no", "not playing", {}, true},                 // a substring counts
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    MusicFixture f;
    f.UseFile("tune.mid");
    f.state.loopMusic = row.loop;
    f.fake.onMci = [&](std::string_view command, std::string& reply) {
      // Only the status query is answered, so an open or play command cannot supply the text the
      // poll looks at.
      if (command == "status midifile mode") reply = row.reply;
      return mci::kOk;
    };
    f.music->StartMusic();
    // Drops the open and play commands of the start, leaving just what the poll sends.
    f.fake.mciCommands.clear();
    // Taken after the start, so that the difference below counts the yields of the poll alone,
    // which must be 2 whichever way it goes.
    const std::int64_t yieldsBefore = f.fake.yields;
    f.music->PollMusic();
    Lines expected{"status midifile mode"};
    expected.insert(expected.end(), row.after.begin(), row.after.end());
    EXPECT_EQ(f.fake.mciCommands, expected) << "row " << i;
    EXPECT_EQ((*f.saver)["Timer1"].Enabled(), row.timerOn) << "row " << i;
    EXPECT_EQ(f.fake.yields - yieldsBefore, 2) << "row " << i;
    // One query, with a buffer of 100 characters filled with blanks.
    ASSERT_EQ(f.spy.buffers.size(), 1u) << "row " << i;
    // The spy saw the buffer before the device wrote to it, so it shows the blanks and not the
    // reply. StartMusic passes no buffer, which is why the poll's query is the only entry.
    EXPECT_EQ(f.spy.buffers[0], std::string(100, ' ')) << "row " << i;
  }
}

TEST(Music, SequenceTimelineRepeatsEveryPassWithLoopingOn) {
  MusicFixture f;
  f.UseFile("tune.mid");
  f.state.loopMusic = "yes";
  // The sequence plays for 7 seconds after each "play".
  std::int64_t playedAt = -1;
  // With the first play at 0 s, the poll at 5 s is within the 7 seconds and hears "playing"; the
  // one at 10 s hears "stopped" and plays again. From 10 s the same repeats: 15 s is 5 seconds in,
  // 20 s is 10 seconds in.
  f.fake.onMci = [&](std::string_view command, std::string& reply) {
    if (command == "play midifile") playedAt = f.fake.Now();
    if (command == "status midifile mode")
      reply = playedAt >= 0 && f.fake.Now() - playedAt < 7000 ? "playing" : "stopped";
    return mci::kOk;
  };
  f.music->StartMusic();
  // Half a second past the fourth poll and well before a fifth at 25 s.
  f.RunUntil(20500);
  // Polls at 5, 10, 15 and 20 s: the end is found at 10 s and at 20 s.
  const Lines expected{
      "open /win/vantera/tune.mid type sequencer alias midifile", "play midifile",
      "status midifile mode",
      "status midifile mode", "close midifile",
      "open /win/vantera/tune.mid type sequencer alias midifile", "play midifile",
      "status midifile mode",
      "status midifile mode", "close midifile",
      "open /win/vantera/tune.mid type sequencer alias midifile", "play midifile",
  };
  EXPECT_EQ(f.fake.mciCommands, expected);
}

TEST(Music, SequenceWithoutLoopingEndsItsPoll) {
  MusicFixture f;
  f.UseFile("tune.mid");
  f.fake.onMci = [&](std::string_view command, std::string& reply) {
    // The end at 6 s falls between two polls, so the one at 5 s finds the sequence playing and the
    // one at 10 s finds it ended.
    if (command == "status midifile mode") reply = f.fake.Now() < 6000 ? "playing" : "stopped";
    return mci::kOk;
  };
  f.music->StartMusic();
  // Runs far beyond the poll at 10 s: had the timer stayed on, further status queries would show
  // in the log.
  f.RunUntil(30000);
  EXPECT_EQ(f.Sound(), (Lines{
                           "mci(open /win/vantera/tune.mid type sequencer alias midifile)=0",
                           "mci(play midifile)=0",
                           "frmSaver.Timer1.on",
                           "mci(status midifile mode)=0",
                           "mci(status midifile mode)=0",
                           "mci(close midifile)=0",
                           "frmSaver.Timer1.off",
                       }));
}

TEST(Music, ThePathIsBuiltAfreshForEachReopen) {
  MusicFixture f;
  f.LoopingSequenceThatHasEnded();
  f.music->StartMusic();
  // The file exists only under the old folder. The open command for the new path is expected all
  // the same, so the reopening does not depend on the file being found there.
  f.program.dataDir = "/elsewhere";
  f.fake.mciCommands.clear();
  f.music->PollMusic();
  EXPECT_EQ(f.fake.mciCommands, (Lines{"status midifile mode", "close midifile",
                                       "open /elsewhere/tune.mid type sequencer alias midifile",
                                       "play midifile"}));
}

TEST(Music, StopSequenceTurnsThePollOffFirst) {
  MusicFixture f;
  f.UseFile("tune.mid");
  f.music->StartMusic();
  f.fake.log.clear();
  f.music->StopMusic();
  f.music->StopSound();
  // The timer must go off before the commands, so that no poll can find the sequence stopped and
  // open it again.
  EXPECT_EQ(f.Sound(), (Lines{"frmSaver.Timer1.off", "mci(stop midifile)=0", "mci(close midifile)=0",
                              "sndPlaySound(null,2)"}));
}

TEST(Music, StopSequenceIsSentWhenNothingWasOpened) {
  MusicFixture f;
  // Each command fails, logged as 263. A failing "stop" must not keep "close" or the waveform stop
  // from being sent, and no timer entry is expected because the timer was never on.
  f.fake.onMci = [](std::string_view, std::string&) { return mci::kUnknownAlias; };
  f.music->StopMusic();
  f.music->StopSound();
  EXPECT_EQ(f.Sound(), (Lines{"mci(stop midifile)=263", "mci(close midifile)=263", "sndPlaySound(null,2)"}));
  EXPECT_FALSE((*f.saver)["Timer1"].Enabled());
}

TEST(Music, MissingFileStartsNothing) {
  // A folder named like the music file is no file either.
  for (bool folder : {false, true}) {
    MusicFixture f;
    f.state.musicFile = "tune.mid";
    // Puts a folder at the very path the music file would have.
    if (folder) f.fake.folders.insert(f.program.DataFile("tune.mid"));
    EXPECT_FALSE(f.music->StartMusic()) << folder;
    EXPECT_EQ(f.Sound(), Lines{}) << folder;
    // No yield means that StartMusic returned at once, without the pause that follows a waveform.
    EXPECT_EQ(f.fake.yields, 0) << folder;
  }
}

TEST(Music, PollAfterStopFindsNothingToReopen) {
  // A tick that was already due when the stop sequence ran must not reopen the sequence.
  MusicFixture f;
  // The case most likely to reopen: looping is on and a status query would answer "stopped", so
  // one poll getting through would send commands.
  f.LoopingSequenceThatHasEnded();
  f.music->StartMusic();
  f.music->StopMusic();
  f.fake.mciCommands.clear();
  // Covers the times of three polls, at 5, 10 and 15 s.
  f.RunUntil(16000);
  EXPECT_EQ(f.fake.mciCommands, Lines{});
}

}  // namespace
}  // namespace vantera
