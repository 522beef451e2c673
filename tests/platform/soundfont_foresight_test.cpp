// The sequencer loads of a soundfont only the samples a sequence can sound, and the
// sequence sounds the same as with the whole font: which samples a small font keeps for
// which notes, which sequences and fonts are loaded whole, and renders compared sample
// for sample with the fixture and with the installed General MIDI font.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/media/font_plan.h"
#include "platform/media/sequencer.h"
#include "platform/soundfont_fixture.h"

namespace vantera {
namespace {

using namespace testfont;

// Samples by index: what each is for.
enum : int { kLow, kSoft, kLoud, kOrgan, kKick, kSnare, kSpare, kBass, kChoir, kSamples };

// Piano 0:0 splits by key (below 60: low) and above by velocity (soft, loud), and plays
// nothing above key 100; organ 0:1; spare 0:2; choir 0:5; bass 8:1; the kit 128:0 has a
// kick on 36 and a snare on 38.
Font Fixture() {
  Font f;
  f.samples = {{"low", 20}, {"soft", 30}, {"loud", 40}, {"organ", 50},
               {"kick", 60}, {"snare", 70}, {"spare", 80}, {"bass", 90}, {"choir", 25}};
  f.instruments = {
      {"split",
       {{ReleaseTime(-3000)},  // global zone
        {KeyRange(0, 59), Looped(), SampleId(kLow)},
        {KeyRange(60, 127), VelRange(0, 63), Looped(), SampleId(kSoft)},
        {KeyRange(60, 127), VelRange(64, 127), Looped(), SampleId(kLoud)}}},
      {"organ", {{Looped(), SampleId(kOrgan)}}},
      {"kit", {{KeyRange(36, 36), SampleId(kKick)}, {KeyRange(38, 38), SampleId(kSnare)}}},
      {"spare", {{Looped(), SampleId(kSpare)}}},
      {"bass", {{Pan(-200), Looped(), SampleId(kBass)}}},
      {"choir", {{Looped(), SampleId(kChoir)}}},
  };
  f.presets = {{"piano", 0, 0, {{KeyRange(0, 100), Instrument(0)}}},
               {"organ", 0, 1, {{Instrument(1)}}},
               {"spare", 0, 2, {{Instrument(3)}}},
               {"choir", 0, 5, {{Instrument(5)}}},
               {"bass", 8, 1, {{Instrument(4)}}},
               {"kit", 128, 0, {{Instrument(2)}}}};
  return f;
}

media::FontPlan Plan(const std::string& font, const std::string& tune) {
  return media::PlanFont(
      [&font](std::uint64_t at, void* into, std::size_t n) {
        if (at > font.size() || n > font.size() - at) return false;
        std::memcpy(into, font.data() + at, n);
        return true;
      },
      font.size(), std::vector<char>(tune.begin(), tune.end()), 44100);
}

std::set<int> Kept(const media::FontPlan& plan) {
  std::set<int> kept;
  for (std::size_t i = 0; i < plan.kept.size(); ++i)
    if (plan.kept[i]) kept.insert(static_cast<int>(i));
  return kept;
}

std::string ToString(const std::set<int>& s) {
  std::string out = "{";
  for (int i : s) out += (out.size() > 1 ? "," : "") + std::to_string(i);
  return out + "}";
}

TEST(SoundfontForesight, KeepsTheSamplesTheNotesCanSound) {
  const std::string font = Write(Fixture());
  struct Case {
    const char* name;
    std::vector<std::vector<Event>> tracks;
    std::set<int> kept;
  };
  const std::vector<Case> cases = {
      {"key and velocity splits, a preset zone's key range, the drum channel",
       {{On(0, 0, 50, 100), On(0, 0, 70, 30), On(0, 0, 110, 100), On(0, 9, 36, 100), On(10, 9, 37, 100)}},
       {kLow, kSoft, kKick}},
      {"a program change before the notes", {{Program(0, 1, 1), On(0, 1, 60, 100)}}, {kOrgan}},
      {"a bank select", {{Control(0, 2, 0, 8), Program(0, 2, 1), On(0, 2, 40, 90)}}, {kBass}},
      {"a bank the font lacks: the same program of bank 0",
       {{Control(0, 2, 0, 5), Program(0, 2, 1), On(0, 2, 40, 90)}},
       {kOrgan}},
      {"a program the font lacks: the piano", {{Program(0, 3, 9), On(0, 3, 61, 100)}}, {kLoud}},
      {"the drum channel ignores bank selects; a kit the font lacks: the standard kit",
       {{Control(0, 9, 0, 8), Program(0, 9, 5), On(0, 9, 38, 100)}},
       {kSnare}},
      {"a note before its channel's first program change may meet it after a stop and a replay",
       {{On(0, 0, 50, 100), Off(10, 0, 50), Program(0, 0, 1), On(0, 0, 60, 100)}},
       {kLow, kOrgan}},
      {"a note well before another track's program change meets only the earlier one",
       {{Program(0, 0, 1), Program(1000, 0, 2)}, {On(990, 0, 60, 100)}},
       {kOrgan}},
      {"a note a tick before an earlier track's program change may meet either",
       {{Program(0, 0, 1), Program(1000, 0, 2)}, {On(999, 0, 60, 100)}},
       {kOrgan, kSpare}},
      {"a note at the tick of an earlier track's program change comes after it",
       {{Program(0, 0, 1), Program(1000, 0, 2)}, {On(1000, 0, 60, 100)}},
       {kSpare}},
      {"a note a tick after a later track's program change may come before it",
       {{Program(0, 0, 1), On(1001, 0, 60, 100)}, {Program(1000, 0, 2)}},
       {kOrgan, kSpare}},
      {"system exclusive messages the synthesiser ignores: another maker's, a master volume, "
       "a General MIDI reset for another device",
       {{Raw(0, std::string("\xF0\x05\x44\x00\x01\x02\xF7", 7)),
         Raw(0, std::string("\xF0\x07\x7F\x7F\x04\x01\x00\x7F\xF7", 9)), Program(0, 0, 1),
         Raw(0, std::string("\xF0\x05\x7E\x10\x09\x01\xF7", 7)), On(0, 0, 60, 100)}},
       {kOrgan}},
      {"a General MIDI reset sets every channel back to its first preset",
       {{Program(0, 0, 1), On(0, 0, 50, 100), Raw(10, std::string("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)),
         On(0, 0, 50, 100), On(0, 9, 38, 100)}},
       {kOrgan, kLow, kSnare}},
      {"after a General MIDI reset a bank select may go unheard",
       {{Raw(0, std::string("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)), Control(0, 2, 0, 8), Program(0, 2, 1),
         On(0, 2, 40, 90)}},
       {kOrgan, kBass}},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const media::FontPlan plan = Plan(font, Smf(cases[row].tracks));
    ASSERT_TRUE(plan.reduced) << "row " << row << " (" << cases[row].name << "): " << plan.why;
    EXPECT_EQ(ToString(Kept(plan)), ToString(cases[row].kept)) << "row " << row << " (" << cases[row].name << ")";
    EXPECT_EQ(plan.samples, std::size_t(kSamples));
  }
}

// The image the synthesiser reads is a soundfont of its own: the selectable presets as
// they were, every instrument, and every sample header but those of samples that do not
// play, which point at words that read as silence.
TEST(SoundfontForesight, TheImageIsAFontOfWhatTheTuneCanSelect) {
  const std::string font = Write(Fixture());
  const std::string tune = Smf({{Control(0, 2, 0, 5), Program(0, 2, 1), On(0, 2, 40, 90), On(0, 9, 36, 100)}});
  const media::FontPlan plan = Plan(font, tune);
  ASSERT_TRUE(plan.reduced) << plan.why;
  auto readFont = [&font](std::uint64_t at, void* into, std::size_t n) {
    if (at > font.size() || n > font.size() - at) return false;
    std::memcpy(into, font.data() + at, n);
    return true;
  };
  const std::uint64_t size = media::ImageSize(plan);
  EXPECT_LT(size, font.size());
  std::string why;
  const auto image = media::sf2::ReadLayout(
      [&](std::uint64_t at, void* into, std::size_t n) { return media::ReadImage(plan, readFont, at, into, n); }, size,
      why);
  ASSERT_TRUE(image) << why;
  const auto original = media::sf2::ReadLayout(readFont, font.size(), why);
  ASSERT_TRUE(original);

  std::set<std::pair<int, int>> presets;
  for (const auto& p : image->presets) presets.insert({p.bank, p.program});
  // The channels' first presets, and organ for the bank the font lacks.
  EXPECT_EQ(presets, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}, {128, 0}}));
  for (const auto& p : image->presets) {
    const auto& was = original->presets[static_cast<std::size_t>(original->Find(p.bank, p.program).at(0))];
    ASSERT_EQ(p.zones.size(), was.zones.size()) << p.bank << ":" << p.program;
    for (std::size_t z = 0; z < p.zones.size(); ++z) EXPECT_EQ(p.zones[z].target, was.zones[z].target);
  }
  EXPECT_EQ(image->instruments.size(), original->instruments.size());
  ASSERT_EQ(image->samples.size(), original->samples.size());
  for (std::size_t i = 0; i < image->samples.size(); ++i) {
    const auto &now = image->samples[i], &was = original->samples[i];
    EXPECT_TRUE(now.sounds) << "sample " << i;
    if (i == kOrgan || i == kKick) {
      EXPECT_EQ(std::make_pair(now.start, now.end), std::make_pair(was.start, was.end)) << "sample " << i;
      continue;
    }
    EXPECT_EQ(now.end, now.start + 2) << "sample " << i;
    std::vector<char> words(2 * media::sf2::kStandInWords, '\x55');
    ASSERT_TRUE(media::ReadImage(plan, readFont, image->sampleOffset + 2 * std::uint64_t(now.start), words.data(),
                                 words.size()));
    EXPECT_EQ(words, std::vector<char>(words.size(), '\0')) << "sample " << i;
  }
}

TEST(SoundfontForesight, SequencesItCannotForeseeLoadTheWholeFont) {
  const std::string font = Write(Fixture());
  const std::vector<std::pair<const char*, std::vector<Event>>> cases = {
      {"a tuning message", {Raw(0, std::string("\xF0\x0A\x7F\x7F\x08\x02\x00\x01\x3C\x3C\x00\x00\xF7", 13))}},
      {"a GS message", {Raw(0, std::string("\xF0\x0A\x41\x7F\x42\x12\x40\x00\x7F\x00\x41\xF7", 12))}},
      {"an XG message", {Raw(0, std::string("\xF0\x07\x43\x00\x4C\x00\x00\x7E\x00\xF7", 10))}},
      {"legato", {Control(0, 0, 68, 127)}},
      {"mono mode", {Control(0, 0, 126, 1)}},
      {"a tuning program", {Control(0, 0, 101, 0), Control(0, 0, 100, 3), Control(0, 0, 6, 1)}},
      {"a tempo of 0", {Raw(0, std::string("\xFF\x51\x03\x00\x00\x00", 6))}},
      {"running status after a meta event", {Raw(0, std::string("\xFF\x01\x01x", 4)), Raw(0, "\x3C\x40")}},
      {"a data byte with its top bit set", {Raw(0, "\x90\x3C\x80")}},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    std::vector<Event> track = cases[row].second;
    track.push_back(On(0, 0, 50, 100));
    const media::FontPlan plan = Plan(font, Smf({track}));
    EXPECT_FALSE(plan.reduced) << "row " << row << " (" << cases[row].first << ")";
    EXPECT_FALSE(plan.why.empty()) << "row " << row;
  }
}

// The offset of a chunk's body in a font.
std::size_t Body(const std::string& font, const std::string& id) { return font.find(id) + 8; }

TEST(SoundfontForesight, DamagedOrUnusualFontsLoadWhole) {
  const std::string good = Write(Fixture());
  const std::string tune = Smf({{On(0, 0, 50, 100)}});
  ASSERT_TRUE(Plan(good, tune).reduced);

  Font badSample = Fixture();
  badSample.instruments[3].zones[0].back() = SampleId(50);
  Font badInstrument = Fixture();
  badInstrument.presets[2].zones[0].back() = Instrument(40);
  Font compressed = Fixture();
  compressed.major = 3;
  std::string oggSample = good;
  oggSample[Body(good, "shdr") + kSpare * 46 + 44] = 0x11;
  std::string bagsOutOfOrder = good;
  bagsOutOfOrder[Body(good, "ibag") + 4] = 9;
  std::string sizeOff = good;
  sizeOff[4] ^= 2;
  std::string phdrShort = good;
  phdrShort[Body(good, "phdr") - 4] -= 38;  // the preset headers one record short

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"its size is not the file's", sizeOff},
      {"an instrument zone names a sample that is not there", Write(badSample)},
      {"a preset zone names an instrument that is not there", Write(badInstrument)},
      {"version 3 (compressed samples)", Write(compressed)},
      {"a compressed sample", oggSample},
      {"bag indices out of order", bagsOutOfOrder},
      {"preset data out of step with its list", phdrShort},
      {"no soundfont at all", "RIFF\x04\0\0\0WAVE"},
      {"nothing", ""},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const media::FontPlan plan = Plan(cases[row].second, tune);
    EXPECT_FALSE(plan.reduced) << "row " << row << " (" << cases[row].first << ")";
    EXPECT_FALSE(plan.why.empty()) << "row " << row;
  }
}

// ---- Through the synthesiser.

struct TempFile {
  explicit TempFile(const std::string& bytes)
      : path(std::filesystem::temp_directory_path() /
             ("vantera-font-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sf2")) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::filesystem::path path;
  static inline int counter = 0;
};

double Peak(const std::vector<float>& samples) {
  double peak = 0;
  for (float v : samples) peak = std::max(peak, double(std::abs(v)));
  return peak;
}

// Renders the tune with the whole font and with what it sounds; both must be there, make
// sound and be the same bit for bit.
void ExpectTheSameSound(const std::string& font, const std::string& tune, double seconds, bool reduced) {
  const std::vector<char> bytes(tune.begin(), tune.end());
  const auto whole = media::Sequencer::Render(font, bytes, true, seconds);
  const auto foreseen = media::Sequencer::Render(font, bytes, false, seconds);
  ASSERT_TRUE(whole && foreseen) << font << " does not load";
  EXPECT_EQ(foreseen->reduced, reduced) << foreseen->why;
  if (reduced) {
    EXPECT_LT(foreseen->keptSamples, foreseen->fontSamples);
  }
  EXPECT_GT(Peak(whole->samples), 0.01) << "the tune makes no sound with " << font;
  // Foreseen, every sample is loaded before the tune plays; the whole font loads each
  // preset's as a program change (in the audio thread) selects it.
  if (reduced) {
    EXPECT_EQ(foreseen->readsWhilePlaying, 0u) << font;
    EXPECT_GT(whole->readsWhilePlaying, 0u) << font;
  }
  ASSERT_EQ(whole->samples.size(), foreseen->samples.size());
  std::size_t differ = 0, first = 0;
  for (std::size_t i = whole->samples.size(); i-- > 0;)
    if (std::memcmp(&whole->samples[i], &foreseen->samples[i], sizeof(float)) != 0) ++differ, first = i;
  EXPECT_EQ(differ, 0u) << "of " << whole->samples.size() << " samples with " << font << ", the first at " << first;
}

// Four tracks: splits by key and velocity, a bank select and a program the font lacks,
// program changes mid-way in another track than the notes, drums with a kit change, and
// a General MIDI reset after which a bank select goes unheard.
std::string BusyTune() {
  std::vector<Event> conductor{Raw(0, std::string("\xFF\x51\x03\x07\xA1\x20", 6)), Program(0, 1, 5),
                               Program(960, 1, 2), Control(0, 2, 0, 8), Program(0, 2, 1),
                               Raw(0, std::string("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)), Control(0, 3, 0, 8),
                               Program(0, 3, 1)};
  std::vector<Event> melody;
  for (int i = 0; i < 16; ++i) {
    melody.push_back(On(0, 0, 48 + (i * 5) % 30, i % 2 ? 40 : 110));
    melody.push_back(On(0, 1, 60 + i % 7, 90));
    melody.push_back(Off(120, 0, 48 + (i * 5) % 30));
    melody.push_back(Off(0, 1, 60 + i % 7));
  }
  std::vector<Event> bass;
  for (int i = 0; i < 8; ++i) bass.push_back(On(0, 2, 36 + i, 100)), bass.push_back(Off(240, 2, 36 + i));
  std::vector<Event> tenor{Program(0, 3, 9)};
  for (int i = 0; i < 16; ++i) tenor.push_back(On(0, 3, 40 + i, 100)), tenor.push_back(Off(120, 3, 40 + i));
  std::vector<Event> drums{Program(0, 9, 5)};
  for (int i = 0; i < 16; ++i) drums.push_back(On(0, 9, i % 2 ? 38 : 36, 120)), drums.push_back(Off(120, 9, 38));
  return Smf({conductor, melody, bass, drums, tenor});
}

TEST(SoundfontForesight, TheFixtureSoundsTheSameWithWhatTheTuneSounds) {
  Font f = Fixture();
  // A sample in no preset, whose compression flag the synthesiser never meets: the
  // foresight calls the font unusual and loads it whole, and the tune still plays.
  f.samples.push_back({"odd", 15, 0x11});
  f.instruments.push_back({"odd", {{SampleId(kSamples)}}});
  // 24-bit samples: their low bytes stay where they are, the stand-ins' read as silence.
  Font deep = Fixture();
  deep.lowBytes = true;
  const TempFile plain(Write(Fixture())), unusual(Write(f)), wide(Write(deep));
  ExpectTheSameSound(plain.path, BusyTune(), 3, true);
  ExpectTheSameSound(unusual.path, BusyTune(), 1, false);
  ExpectTheSameSound(wide.path, BusyTune(), 3, true);
}

// The installed General MIDI fonts (TimGM6mb in CI; the one the sequencer finds, here
// FluidR3 when installed): the benchmark's tune of four instruments and drums, and the
// busy one.
TEST(SoundfontForesight, TheInstalledFontSoundsTheSameWithWhatTheTuneSounds) {
  std::set<std::string> fonts;
  for (const std::string& f : {std::string("/usr/share/sounds/sf2/TimGM6mb.sf2"), media::Sequencer::FindSoundfont()})
    if (!f.empty() && std::filesystem::is_regular_file(f)) fonts.insert(std::filesystem::canonical(f).string());
  if (fonts.empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  std::string tune;
  {
    std::vector<Event> t{Raw(0, std::string("\xFF\x51\x03\x07\xA1\x20", 6))};
    const int programs[4] = {0, 24, 40, 73};
    for (int ch = 0; ch < 4; ++ch) t.push_back(Program(0, ch, programs[ch]));
    for (int i = 0; i < 16; ++i) {
      for (int ch = 0; ch < 4; ++ch) t.push_back(On(0, ch, 48 + ch * 7 + (i * 5) % 12, 100));
      t.push_back(On(0, 9, 36 + (i % 4) * 2, 110));
      for (int ch = 0; ch < 4; ++ch) t.push_back(Off(ch == 0 ? 240 : 0, ch, 48 + ch * 7 + (i * 5) % 12));
    }
    tune = Smf({t}, 0);
  }
  for (const std::string& font : fonts) {
    ExpectTheSameSound(font, tune, 5, true);
    ExpectTheSameSound(font, BusyTune(), 3, true);
  }
}

}  // namespace
}  // namespace vantera
