// Background sound in a whole show: which settings start what, the stop sequence at the
// end, the sequence poll going on under the password prompt, and a missing music file.
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/saver_show.h"

namespace vantera {
namespace {

using testing::Show;
using Lines = std::vector<std::string>;

// Runs whole saver shows on the fake platform and compares the logged sound calls, in their order,
// with lists put together from the pieces below. This filter picks the device commands, the
// waveform calls and the switching of the poll timer out of the log. A show gets its clip,
// settings, files and timed keys first, then runs, and only then is its log read. The "=0" at the
// end of a command is the result the fake device returned.
const std::initializer_list<std::string_view> kSound = {"mci(", "sndPlaySound(", "frmSaver.Timer1"};

// The alias is closed right after "play", so stopping has to open the device again before it can
// send "stop".
const Lines kCdStart = {"mci(open CDAudio alias mycd)=0", "mci(play mycd)=0", "mci(close mycd)=0"};
const Lines kCdStop = {"mci(open CDAudio alias mycd)=0", "mci(stop mycd)=0", "mci(close mycd)=0"};
// Sent at the end of a show even when no sequence was opened, so this list stands in rows without
// music too.
const Lines kMusicStop = {"mci(stop midifile)=0", "mci(close midifile)=0"};
const std::string kOpenTune = "mci(open /win/vantera/tune.mid type sequencer alias midifile)=0";

// Keeps the order and the repeats of its parts, since the comparison is of whole lists.
Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(MusicShow, SettingsDecideWhatSounds) {
  // Every show ends with a key at 12 s; the sequencer says its sequence has ended.
  const Lines reopen = {"mci(status midifile mode)=0", "mci(close midifile)=0", kOpenTune, "mci(play midifile)=0"};
  // In the row with CD and sequence, the polls at 5 and 10 s both find the sequence ended, hence
  // two reopens before the key at 12 s. The waveform flags are sums: 3 is asynchronous (1) plus no
  // default sound (2), and 11 adds looping (8).
  const struct {
    const char* name;
    const char* settings;
    Lines sound;
  } rows[] = {
      {"muted CD plays, music does not", "cdaudio=yes\r\nmute=yes\r\nmidifile=tune.mid\r\n",
       Join({kCdStart, kCdStop, kMusicStop, {"sndPlaySound(null,2)"}})},
      {"CD and sequence together", "cdaudio=yes\r\nmidifile=tune.mid\r\nloopmidi=yes\r\n",
       Join({kCdStart, {kOpenTune, "mci(play midifile)=0", "frmSaver.Timer1.on"}, reopen, reopen, kCdStop,
             {"frmSaver.Timer1.off"}, kMusicStop, {"sndPlaySound(null,2)"}})},
      {"cdaudio other than yes", "cdaudio=YES\r\n", Join({kMusicStop, {"sndPlaySound(null,2)"}})},
      {"no music file: the stop commands all the same", "", Join({kMusicStop, {"sndPlaySound(null,2)"}})},
      {"empty music file", "midifile=\r\nloopmidi=yes\r\n", Join({kMusicStop, {"sndPlaySound(null,2)"}})},
      {"looping absent: one pass, then the poll ends", "midifile=tune.mid\r\n",
       Join({{kOpenTune, "mci(play midifile)=0", "frmSaver.Timer1.on", "mci(status midifile mode)=0",
              "mci(close midifile)=0", "frmSaver.Timer1.off"},
             kMusicStop, {"sndPlaySound(null,2)"}})},
      {"waveform, looping absent: once", "midifile=tune.wav\r\n",
       Join({{"sndPlaySound(/win/vantera/tune.wav,3)"}, kMusicStop, {"sndPlaySound(null,2)"}})},
      {"waveform, looping empty: repeats", "midifile=TUNE.WAV\r\nloopmidi=\r\n",
       Join({{"sndPlaySound(/win/vantera/TUNE.WAV,11)"}, kMusicStop, {"sndPlaySound(null,2)"}})},
  };
  for (const auto& row : rows) {
    Show show;
    show.Clip({160, 120});
    show.Settings(row.settings);
    // The files exist in each show, so the settings alone decide what sounds. Both spellings of
    // the waveform are added because the fake tells upper from lower case in file names.
    for (const char* name : {"tune.mid", "tune.wav", "TUNE.WAV"}) show.fake.AddFile(show.fake.DataDir() + "/" + name, "x");
    show.fake.onMci = [](std::string_view command, std::string& reply) {
      if (command == "status midifile mode") reply = "stopped";
      return mci::kOk;
    };
    show.fake.KeyAt(12000, 'A');
    ASSERT_TRUE(show.Run(20000)) << row.name;
    EXPECT_EQ(show.fake.Calls(kSound), row.sound) << row.name;
  }
}

TEST(MusicShow, MissingMusicFileEndsTheShowBeforeTheVideo) {
  Show show;
  show.Clip({160, 120});
  // The file gone.mid is never added to the fake. The CD has already been started when this is
  // noticed, so its stop sequence must follow.
  show.Settings("cdaudio=yes\r\nmidifile=gone.mid\r\n");
  ASSERT_TRUE(show.Run());
  // The wide filter also proves what is absent: no prompt opens and the video gets no play
  // command.
  EXPECT_EQ(show.fake.Calls({"mci(", "sndPlaySound(", "video.command", "ShowModal"}),
            Join({kCdStart, kCdStop, kMusicStop, {"video.command(stop)", "video.command(close)", "sndPlaySound(null,2)"}}));
  EXPECT_EQ(show.fake.cursorCount, 0);
  // No input was scheduled, so the show has to end by itself, within 10 ms of fake time.
  EXPECT_LE(*show.endedAt, 10);
}

TEST(MusicShow, MissingMusicFileWithPasswordLeavesAnIdleShow) {
  // The prompt comes at once; cancelled, the show stays in its colour without the video,
  // and the next input asks again.
  Show show;
  show.Clip({160, 120});
  show.Settings("password=secret\r\nmidifile=gone.wav\r\n");
  auto& f = show.fake;
  // Code 27 is Escape, which cancels the first prompt. The key at 500 ms brings up the second, and
  // the text typed at 510 ms answers it.
  f.KeyAt(100, 27, 27);
  f.KeyAt(500, 'A', 'a');
  f.TypeAt(510, "secret\r");
  ASSERT_TRUE(show.Run(5000));
  // The slash limits the last filter to waveforms started from a path; the closing call with null
  // does not count against the show.
  EXPECT_EQ(f.Calls({"ShowModal", "video.command(play", "sndPlaySound(/"}),
            (Lines{"ShowModal(frmEnterPass)", "ShowModal(frmEnterPass)"}));
  EXPECT_GE(*show.endedAt, 510);
  EXPECT_EQ(f.cursorCount, 0);
}

TEST(MusicShow, SequencePollGoesOnUnderThePasswordPrompt) {
  Show show;
  show.Clip({160, 120});
  show.Settings("password=secret\r\nmidifile=tune.mid\r\nloopmidi=yes\r\n");
  auto& f = show.fake;
  f.AddFile(f.DataDir() + "/tune.mid", "MThd");
  f.onMci = [](std::string_view command, std::string& reply) {
    if (command == "status midifile mode") reply = "stopped";
    return mci::kOk;
  };
  f.KeyAt(4000, 'A', 'a');   // the prompt opens and stays
  f.TypeAt(11000, "secret\r");
  ASSERT_TRUE(show.Run(20000));
  const Lines log = f.Calls({"ShowModal", "mci(", "EndProgram"});
  // Counting starts at the prompt, so that the opening of the sequence at the start of the show is
  // left out.
  const auto prompt = std::find(log.begin(), log.end(), "ShowModal(frmEnterPass)");
  ASSERT_NE(prompt, log.end());
  // The polls at 5 and 10 s ran while the prompt was open, each reopening the sequence.
  EXPECT_EQ(std::count(prompt, log.end(), kOpenTune), 2);
  EXPECT_EQ(log.back(), "EndProgram");
}

}  // namespace
}  // namespace vantera
