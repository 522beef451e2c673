// The structure of a soundfont (SF2) as the synthesiser reads it: which samples a note
// can sound, and sample headers in which only chosen samples keep their sound.
//
// Manual
// ------
// Plain C++ over bytes read through a callback: no library, no outside effect. Every
// index and length read from the file is checked against what it points into; a file
// that the synthesiser would read otherwise than its plain meaning (indices out of step,
// records of another size, compressed or unknown samples) gives no layout, with the
// reason, and is then loaded whole. Only the chunk headers and the preset data are
// read, never the sample data.
//
// The rules follow the synthesiser's reader: a zone's key range counts only as its first
// generator, its velocity range only before any generator but a key range; a zone's
// instrument (or sample) is its last generator; a first zone without one is the global
// zone, which plays nothing; a note sounds every instrument zone whose own range and
// whose preset zone's range both hold its key and velocity. A sample the synthesiser
// would refuse (in ROM, or with start and end out of order or past the data) sounds
// nothing and is left as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantera::media::sf2 {

// Reads `length` bytes at `offset` into `into`; false unless all of them were read.
using ReadAt = std::function<bool(std::uint64_t offset, void* into, std::size_t length)>;

struct Range {
  int keyLo = 0, keyHi = 128, velLo = 0, velHi = 128;
  bool Holds(int key, int vel) const { return keyLo <= key && key <= keyHi && velLo <= vel && vel <= velHi; }
};

// A zone that names what it plays: an instrument (preset zones) or a sample
// (instrument zones), by its index.
struct Zone {
  Range range;
  int target = 0;
};

struct Preset {
  int bank = 0;
  int program = 0;
  std::vector<Zone> zones;
};

struct Sample {
  std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
  std::uint16_t type = 0;
  bool sounds = false;  // the synthesiser takes it (not in ROM, start and end in order)
};

struct Layout {
  std::vector<Preset> presets;                 // in file order
  std::vector<std::vector<Zone>> instruments;  // the zones that name a sample
  std::vector<Sample> samples;
  std::uint32_t sampleWords = 0;     // 16-bit words of sample data
  std::uint64_t sampleOffset = 0;    // where they start in the file
  std::uint64_t sample24Offset = 0;  // where the low bytes of 24-bit samples start; 0: none
  std::uint64_t presetListOffset = 0;  // where the preset data's list starts in the file
  // The preset data's nine parts as in the file: phdr pbag pmod pgen inst ibag imod igen shdr.
  std::vector<std::vector<char>> parts;
  // Per preset header its first zone, and the last record's; per preset zone its first
  // generator and modulator, and the last bag's.
  std::vector<std::uint32_t> presetZones, zoneGens, zoneMods;

  const std::vector<char>& headers() const { return parts[8]; }
  // Every preset of that bank and program (a well-made font has one).
  std::vector<int> Find(int bank, int program) const;
  // Marks in `sounding` every sample a note of the preset sounds.
  void MarkSamples(int preset, int key, int vel, std::vector<bool>& sounding) const;
};

std::optional<Layout> ReadLayout(const ReadAt& read, std::uint64_t fileSize, std::string& why);

// A sample that does not play becomes a stand-in: two words of sample data, of which the
// synthesiser loads this many (its guard words with them).
constexpr std::uint32_t kStandInWords = 48;

// Where the stand-ins' words can lie: a place in the sample data that no `kept` sample
// loads, so that it can read as silence; none when there is no such place.
std::optional<std::uint32_t> StandInPlace(const Layout& layout, const std::vector<bool>& kept);

// The sample headers with every sample that sounds and is not `kept` made a stand-in at
// `place` (two words, looped on the second). Names, rates, pitches, links and types stay
// as they are.
std::vector<char> KeepOnly(const Layout& layout, const std::vector<bool>& kept, std::uint32_t place);

// A whole preset data list ("LIST", its size, "pdta" and the nine parts) with only the
// presets marked in `keep` (their zones, modulators and generators as they are, in file
// order), every instrument as it is, and `headers` for the sample headers.
std::vector<char> PresetData(const Layout& layout, const std::vector<bool>& keep, const std::vector<char>& headers);

}  // namespace vantera::media::sf2
