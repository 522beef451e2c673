// The demo product's tune, as its generator writes it: a well-formed MIDI file that the
// sequencer plays, and the settings that make it loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/mci_sound.h"
#include "platform/media/media_devices.h"

namespace vantera {
namespace {

using namespace testsound;

const std::filesystem::path kStep = std::filesystem::path(VANTERA_SOURCE_DIR) / "demo/steps/40-music.sh";

// Runs the step the way the demo generator sources it; answers the settings it made.
std::string RunStep(const std::filesystem::path& out) {
  const std::string command = "out='" + out.string() +
                              "' bash -c 'set -euo pipefail; stale() { true; }; "
                              "setting() { printf \"%s=%s\\n\" \"$1\" \"$2\"; }; source \"$0\"' '" +
                              kStep.string() + "'";
  std::string settings;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) settings += buffer;
    // A failing step must not pass for a good one, so a nonzero exit spoils the text and the
    // caller's exact comparison fails even when the settings were printed.
    if (::pclose(p) != 0) settings += "(failed)";
  }
  return settings;
}

// Big-endian number of up to four bytes: 00 00 01 E0 gives 480. The cast keeps bytes above 0x7F
// from being sign-extended, and at() throws on a short file instead of reading past its end.
std::uint32_t Be(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

// Walks one track's events; false at the first thing that is not a well-formed event.
bool TrackIsWellFormed(const std::string& t, int& notesOn) {
  std::size_t i = 0;
  // Kept across events for running status: an event may leave out its status byte and reuse the
  // last one.
  unsigned status = 0;
  while (i < t.size()) {
    for (int n = 0;; ++n) {  // delta time
      // A delta time has at most four bytes, and the one with the top bit clear ends it. 81 48
      // stops at its second byte and means 128 + 72 = 200 ticks.
      if (n == 4 || i >= t.size()) return false;
      if (!(static_cast<unsigned char>(t[i++]) & 0x80)) break;
    }
    if (i >= t.size()) return false;
    const unsigned byte = static_cast<unsigned char>(t[i]);
    if (byte == 0xFF) {
      if (i + 2 >= t.size()) return false;
      const unsigned type = static_cast<unsigned char>(t[i + 1]);
      const unsigned length = static_cast<unsigned char>(t[i + 2]);
      // Skips type, length and body: FF 51 03 plus three tempo bytes is 6. A length that runs past
      // the end leaves the loop and falls to the final false.
      i += 3 + length;
      if (type == 0x2F) return i == t.size();  // end of track, and nothing after it
      continue;
    }
    if (byte & 0x80) status = byte, ++i;
    if (!status) return false;
    const unsigned kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, the others two.
    const int data = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    if (i + data > t.size()) return false;
    // A note-on with velocity 0 is a note-off by convention, so it is not counted.
    if (kind == 0x90 && static_cast<unsigned char>(t[i + 1]) > 0) ++notesOn;
    i += data;
  }
  return false;  // no end-of-track event
}

TEST(MciDemoTune, GeneratorWritesAWellFormedLoopingTune) {
  const auto dir = TempDir("tune");
  EXPECT_EQ(RunStep(dir), "midifile=tune.mid\nloopmidi=yes\n");
  std::ifstream in(dir / "tune.mid", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(file.size(), 14u);
  EXPECT_EQ(file.substr(0, 4), "MThd");
  EXPECT_EQ(Be(file, 4, 4), 6u);
  const std::uint32_t tracks = Be(file, 10, 2);
  EXPECT_EQ(Be(file, 8, 2), 1u) << "format";
  EXPECT_EQ(tracks, 2u);
  // The first track follows the header: 4 bytes of tag, 4 of length and 6 of data.
  std::size_t at = 14;
  int notes = 0;
  for (std::uint32_t k = 0; k < tracks; ++k) {
    ASSERT_LE(at + 8, file.size()) << "track " << k;
    EXPECT_EQ(file.substr(at, 4), "MTrk") << "track " << k;
    const std::uint32_t length = Be(file, at + 4, 4);
    ASSERT_LE(at + 8 + length, file.size()) << "track " << k;
    EXPECT_TRUE(TrackIsWellFormed(file.substr(at + 8, length), notes)) << "track " << k;
    at += 8 + length;
  }
  EXPECT_EQ(at, file.size()) << "nothing after the last track";
  EXPECT_EQ(notes, 27 + 8) << "melody and bass";

  // The file checks above need no sound server; hearing the tune does.
  if (SoundServerMissing().empty()) {
    SoundLock lock;
    Recorder recorder;
    auto media = media::CreateMedia();
    ASSERT_EQ(media->SendString("open " + (dir / "tune.mid").string() + " type sequencer alias midifile", nullptr, 0),
              mci::kOk);
    ASSERT_EQ(media->SendString("play midifile", nullptr, 0), mci::kOk);
    EXPECT_GT(recorder.LevelOver(600), kSoundDb);
    media->SendString("close midifile", nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vantera
