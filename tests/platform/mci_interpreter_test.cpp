// The multimedia command interpreter: its grammar and its errors. The same conformance
// body runs against the interpreter with test devices and against the real devices, so
// the two cannot drift apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/mci_sound.h"
#include "platform/media/mci_interpreter.h"
#include "platform/media/media_devices.h"

namespace vantera {
namespace {

using namespace testsound;
using media::OpenRequest;
using media::ParseOpen;

// Each row is the text after the word "open", leading blank included, with the parts ParseOpen
// should find. Clauses are recognised from the end of the text, in either order, so a name may
// hold blanks, quotes and even the word "alias" without being cut there.
TEST(MciParseOpen, NameIsEverythingBeforeTheTrailingClauses) {
  const struct {
    const char* rest;
    bool ok;
    const char* name;
    // Expected in lower case however the command spells it: "type Sequencer" must come back as
    // "sequencer". The alias and the name are expected as written.
    const char* type;
    const char* alias;
  } rows[] = {
      {" CDAudio alias mycd", true, "CDAudio", "", "mycd"},
      {" /home/ann lee/win/acme/tune.mid type sequencer alias midifile", true,
       "/home/ann lee/win/acme/tune.mid", "sequencer", "midifile"},
      {" /a/b.mid alias m type Sequencer", true, "/a/b.mid", "sequencer", "m"},
      {" \"/home/ann lee/t.mid\" type sequencer alias midifile", true, "/home/ann lee/t.mid", "sequencer", "midifile"},
      {" \"/a b/t.mid\"", true, "/a b/t.mid", "", ""},
      {" /x/-rf \"q\".mid type sequencer alias midifile", true, "/x/-rf \"q\".mid", "sequencer", "midifile"},
      {" /x/it's.mid   type   sequencer   alias   midifile  ", true, "/x/it's.mid", "sequencer", "midifile"},
      {" /x/my alias.mid type sequencer alias midifile", true, "/x/my alias.mid", "sequencer", "midifile"},
      {" /x/type", true, "/x/type", "", ""},
      {" alias x", true, "alias x", "", ""},  // a clause needs a name before it
      {" /a.mid alias x alias y", false, "", "", ""},
      // A file name that ends like a clause cannot slip one in: the command is refused.
      {" /d/x.mid alias mycd type sequencer alias midifile", false, "", "", ""},
      {" /d/x type cdaudio type sequencer alias midifile", false, "", "", ""},
      {" \"/a.mid", false, "", "", ""},
      {" \"/a.mid\"alias x", false, "", "", ""},
      {" \"/a.mid\" alias", false, "", "", ""},
      {" \"/a.mid\" wait", false, "", "", ""},
      {" \"\" alias x", false, "", "", ""},
      {"", false, "", "", ""},
      {"    ", false, "", "", ""},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    // A fresh request for every row, so that a clause the parser leaves unset cannot show the
    // value of the row before.
    OpenRequest r;
    ASSERT_EQ(ParseOpen(row.rest, r), row.ok) << "row " << i << ": \"" << row.rest << '"';
    // For a refused command only the refusal counts; what is left in the request is not checked.
    if (!row.ok) continue;
    EXPECT_EQ(r.name, row.name) << "row " << i;
    EXPECT_EQ(r.type, row.type) << "row " << i;
    EXPECT_EQ(r.alias, row.alias) << "row " << i;
  }
}

// ---- Test devices: a CD player whose playback outlives its handles, a sequencer that
// takes any file beginning like a MIDI file.

struct TestCd {
  bool disc = true;
  // Lives here and not in the device, so that a handle opened later finds the disc still playing.
  bool playing = false;
};

// A handle onto playing state that TestDevices owns. One class serves both kinds of device: a null
// inUse makes it the CD, whose state survives the handle, and a non-null one makes it the
// sequencer, which is claimed on construction and released on destruction.
class TestDevice final : public media::Device {
 public:
  TestDevice(bool& playing, bool* inUse) : playing_(playing), inUse_(inUse) {
    if (inUse_) *inUse_ = true;
  }
  ~TestDevice() override {
    if (inUse_) {  // a sequence stops when it closes; the CD plays on
      playing_ = false;
      *inUse_ = false;
    }
  }
  mci::Error Play(bool) override {
    playing_ = true;
    return mci::kOk;
  }
  mci::Error Stop() override {
    playing_ = false;
    return mci::kOk;
  }
  std::string Mode() override { return playing_ ? "playing" : "stopped"; }

 private:
  // Refers to a flag in TestDevices, which therefore has to outlive the handle.
  bool& playing_;
  bool* inUse_;
};

class TestDevices final : public media::DeviceMaker {
 public:
  explicit TestDevices(bool disc) { cd_.disc = disc; }
  mci::Error OpenCdAudio(std::unique_ptr<media::Device>& device) override {
    if (!cd_.disc) return mci::kNoDevice;
    device = std::make_unique<TestDevice>(cd_.playing, nullptr);
    return mci::kOk;
  }
  // Checks the content before the claim, so a bad file answers kCannotPlay even while another
  // sequence is open. A path that cannot be read also ends as kCannotPlay here; the kFileNotFound
  // that the steps below expect for a missing file or a folder therefore has to come from the
  // interpreter.
  mci::Error OpenSequencer(const std::string& path, std::unique_ptr<media::Device>& device) override {
    std::ifstream in(path, std::ios::binary);
    // Zeroed first, so an empty or too short file compares unequal to the tag.
    char head[4] = {};
    in.read(head, 4);
    if (std::string_view(head, 4) != "MThd") return mci::kCannotPlay;
    // One sequence at a time; the flag clears when the open handle is destroyed.
    if (sequenceOpen_) return mci::kNoDevice;
    device = std::make_unique<TestDevice>(sequencePlaying_, &sequenceOpen_);
    return mci::kOk;
  }

 private:
  TestCd cd_;
  bool sequencePlaying_ = false;
  bool sequenceOpen_ = false;
};

// Puts the interpreter behind the same Media interface that CreateMedia returns, so the steps can
// run against either without knowing which they have.
class TestMedia final : public Media {
 public:
  explicit TestMedia(bool disc) : devices_(disc) {}
  mci::Error SendString(std::string_view command, char* reply, std::size_t length) override {
    return interpreter_.SendString(command, reply, length);
  }
  bool PlaySound(const char*, unsigned) override { return false; }

 private:
  // Must stay declared before interpreter_, which is built on it and, as members are destroyed in
  // reverse order, is gone before it.
  TestDevices devices_;
  media::CommandInterpreter interpreter_{devices_};
};

// ---- The conformance body.

struct Backend {
  const char* name;
  bool real;
};
// GoogleTest finds this by argument lookup and prints the backend's name in place of its raw
// bytes.
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

// Builds the files and the disc image anew for every test and takes the sound lock for the real
// backend alone, since the test devices make no sound.
class MciConformance : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam().real) {
      // A skip here returns before dir_ is set, yet TearDown still runs; that is why it checks for
      // an empty path.
      if (const std::string why = SoundServerMissing(); !why.empty()) GTEST_SKIP() << why;
      lock_ = std::make_unique<SoundLock>();
    }
    dir_ = TempDir("mci");
    // 40 notes of 200 ms are 8 seconds, long enough that the tune does not end by itself between
    // "play" and the steps that expect "playing".
    WriteFile(dir_ / "tune.mid", MidiTune(40, 200));
    WriteFile(dir_ / "my tune.mid", MidiTune(40, 200));
    WriteFile(dir_ / "-x.mid", MidiTune(40, 200));
    WriteFile(dir_ / "it's \"q\".mid", MidiTune(40, 200));
    // A sequence under a waveform's name, to show that the open goes by the type clause.
    WriteFile(dir_ / "x.wav", MidiTune(40, 200));
    WriteFile(dir_ / "garbage.mid", "this is no sequence at all, just words in a file");
    WriteFile(dir_ / "empty.mid", "");
    std::filesystem::create_directories(dir_ / "folder.mid");
    // Five seconds of tone, so the disc is still playing when it is closed and opened again.
    cue_ = WriteCdImage(dir_, 5);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // For the real devices the drive is named by VANTERA_CDROM, set just around CreateMedia, so the
  // tests count on it being read during that call. Without a disc it names a path that does not
  // exist. The test devices take the flag directly.
  std::unique_ptr<Media> Make(bool disc) {
    if (!GetParam().real) return std::make_unique<TestMedia>(disc);
    const std::string drive = disc ? cue_.string() : (dir_ / "no-such-drive").string();
    ::setenv("VANTERA_CDROM", drive.c_str(), 1);
    auto m = media::CreateMedia();
    ::unsetenv("VANTERA_CDROM");
    return m;
  }

  std::string P(const char* name) const { return (dir_ / name).string(); }

  std::unique_ptr<SoundLock> lock_;
  std::filesystem::path dir_;
  std::filesystem::path cue_;
};

// One command and the answer it must get. Steps share one Media, so the state left by earlier rows
// is part of what a row tests.
struct Step {
  std::string command;
  mci::Error error;
  const char* reply;  // on success; on failure the buffer must be as it was
};

// Runs the steps in order; reports the row of the first difference.
void RunSteps(Media& media, const std::vector<Step>& steps) {
  // Goes on after a mismatch, so later differences may only follow from the first one; read the
  // lowest step number first.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    char reply[100];
    // The filler shows up any write. A failing command must leave all 100 bytes as '#', and a
    // successful one with an empty reply must still write the terminator, or the text would begin
    // with '#'.
    std::memset(reply, '#', sizeof reply);
    const mci::Error e = media.SendString(s.command, reply, sizeof reply);
    EXPECT_EQ(e, s.error) << "step " << i << " \"" << s.command << "\": expected " << mci::ErrorText(s.error)
                          << ", got " << mci::ErrorText(e);
    if (e != mci::kOk) {
      EXPECT_EQ(std::string(reply, sizeof reply), std::string(sizeof reply, '#'))
          << "step " << i << " \"" << s.command << "\": a failing command leaves the reply alone";
    } else {
      EXPECT_EQ(std::string(reply), s.reply) << "step " << i << " \"" << s.command << '"';
    }
  }
}

// Order matters here. Errors come first, with nothing open, then one alias goes through open,
// play, stop and close. A missing alias ("stop") is bad syntax, while one that was never opened
// ("play midifile") is unknown. Commands and aliases match in any case.
TEST_P(MciConformance, SequencerGrammarAndErrors) {
  auto media = Make(true);
  const std::string seq = " type sequencer alias midifile";
  RunSteps(*media, {
                  {"", mci::kUnknownCommand, ""},
                  {"bogus midifile", mci::kUnknownCommand, ""},
                  {"play midifile", mci::kUnknownAlias, ""},
                  {"status midifile mode", mci::kUnknownAlias, ""},
                  {"close midifile", mci::kUnknownAlias, ""},
                  {"stop", mci::kBadSyntax, ""},
                  {"open", mci::kBadSyntax, ""},
                  {"open " + P("missing.mid") + seq, mci::kFileNotFound, ""},
                  {"open " + P("folder.mid") + seq, mci::kFileNotFound, ""},
                  {"open " + P("garbage.mid") + seq, mci::kCannotPlay, ""},
                  {"open " + P("empty.mid") + seq, mci::kCannotPlay, ""},
                  {"open " + P("tune.mid") + " type waveaudio alias w", mci::kNoDevice, ""},
                  {"status midifile mode", mci::kUnknownAlias, ""},  // the failures opened nothing
                  // A path with blanks, unquoted, as the saver sends it.
                  {"open " + P("my tune.mid") + seq, mci::kOk, ""},
                  {"open " + P("tune.mid") + seq, mci::kAliasInUse, ""},
                  {"status midifile mode", mci::kOk, "stopped"},
                  {"play midifile", mci::kOk, ""},
                  {"status midifile mode", mci::kOk, "playing"},
                  {"status MIDIFILE Mode", mci::kOk, "playing"},
                  {"play midifile from 0", mci::kBadSyntax, ""},
                  {"status midifile", mci::kBadSyntax, ""},
                  {"status midifile length", mci::kBadSyntax, ""},
                  {"stop midifile now", mci::kBadSyntax, ""},
                  {"status midifile mode", mci::kOk, "playing"},  // nor did the odd words change anything
                  {"STOP MidiFile", mci::kOk, ""},
                  {"status midifile mode", mci::kOk, "stopped"},
                  {"close midifile", mci::kOk, ""},
                  {"close midifile", mci::kUnknownAlias, ""},
                  // Quoted, with a leading dash: a file like any other.
                  {"open \"" + P("-x.mid") + "\"" + seq, mci::kOk, ""},
                  {"close midifile", mci::kOk, ""},
                  {"open " + P("it's \"q\".mid") + seq, mci::kOk, ""},
                  {"close midifile", mci::kOk, ""},
                  // The type decides, not the name.
                  {"open " + P("x.wav") + seq, mci::kOk, ""},
                  {"close midifile", mci::kOk, ""},
                  {"open " + P("tune.mid") + " alias tune", mci::kOk, ""},
                  {"close all", mci::kOk, ""},
                  {"close tune", mci::kUnknownAlias, ""},
              });
}

// Closing the handle gives up the alias but not the playback: the second open must report
// "playing" without a new "play". Just an explicit "stop" lasts across the next close and open as
// "stopped".
TEST_P(MciConformance, CdPlaysOnAfterItsHandleCloses) {
  auto media = Make(true);
  RunSteps(*media, {
                  {"open CDAudio alias mycd", mci::kOk, ""},
                  {"open CDAudio alias mycd", mci::kAliasInUse, ""},
                  {"status mycd mode", mci::kOk, "stopped"},
                  {"play mycd", mci::kOk, ""},
                  {"close mycd", mci::kOk, ""},
                  {"status mycd mode", mci::kUnknownAlias, ""},
                  {"open cdaudio alias mycd", mci::kOk, ""},
                  {"status mycd mode", mci::kOk, "playing"},
                  {"stop mycd", mci::kOk, ""},
                  {"close mycd", mci::kOk, ""},
                  {"open CDAudio alias mycd", mci::kOk, ""},
                  {"status mycd mode", mci::kOk, "stopped"},
                  {"close mycd", mci::kOk, ""},
              });
}

// A failed open must not leave the alias behind, so the commands after it answer kUnknownAlias and
// not kNoDevice. The second open shows that the failure can be repeated.
TEST_P(MciConformance, WithoutADiscEveryCdCommandFails) {
  auto media = Make(false);
  RunSteps(*media, {
                  {"open CDAudio alias mycd", mci::kNoDevice, ""},
                  {"play mycd", mci::kUnknownAlias, ""},
                  {"close mycd", mci::kUnknownAlias, ""},
                  {"open CDAudio alias mycd", mci::kNoDevice, ""},
                  {"stop mycd", mci::kUnknownAlias, ""},
                  {"close mycd", mci::kUnknownAlias, ""},
              });
}

// The prefix is empty and the backend's name becomes the suffix, as in
// MciConformance.SequencerGrammarAndErrors/RealDevices. GoogleTest accepts only letters, digits
// and underscores there, so a new backend's name must keep to them and be unique.
INSTANTIATE_TEST_SUITE_P(, MciConformance, testing::Values(Backend{"TestDevices", false}, Backend{"RealDevices", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantera
