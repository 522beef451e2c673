// Small soundfonts (SF2) and MIDI files written on the spot for the tests: a few looped
// samples, instruments whose zones split by key and velocity, presets and a drum kit.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mci_sound.h"

namespace vantera::testfont {

// Builds soundfonts and MIDI files as byte strings in memory. A Font refers to its parts by index:
// preset zones name instruments, instrument zones name samples. Write lays the samples end to end,
// has Level flatten each list of zones into shared tables, then wraps the results in nested
// chunks. Smf joins lists of events into tracks. Soundfont numbers go out little-endian through
// Le, MIDI header numbers big-endian through Be. Indices and ranges are written unchecked, so a
// test can describe a broken font.
inline void Le(std::string& out, std::uint32_t v, int bytes) { testsound::Put(out, v, bytes, false); }
inline void Be(std::string& out, std::uint32_t v, int bytes) { testsound::Put(out, v, bytes, true); }
// Cutting at 19 leaves at least one zero at the end of the 20-byte field.
inline std::string Name20(const std::string& name) {
  std::string n = name.substr(0, 19);
  n.resize(20, '\0');
  return n;
}
// The size counts the body alone, without the 8 bytes of id and size. No pad byte is added, so
// bodies must come in with an even length.
inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  Le(out, static_cast<std::uint32_t>(body.size()), 4);
  return out + body;
}

struct Gen {
  std::uint16_t id;
  std::uint16_t amount;
};
// Low key in the low byte, high key in the high byte: 60 to 127 gives 60 + 127 * 256 = 32572.
inline Gen KeyRange(int lo, int hi) { return {43, static_cast<std::uint16_t>(lo | (hi << 8))}; }
inline Gen VelRange(int lo, int hi) { return {44, static_cast<std::uint16_t>(lo | (hi << 8))}; }
// Must be the last generator of its preset zone, as SampleId must be in an instrument zone; Level
// keeps the order given.
inline Gen Instrument(int i) { return {41, static_cast<std::uint16_t>(i)}; }
inline Gen SampleId(int s) { return {53, static_cast<std::uint16_t>(s)}; }
inline Gen Looped() { return {54, 1}; }                  // sample modes: loop continuously
// Negative amounts wrap to two's complement: -3000 is stored as 62536 and means 2^(-3000/1200),
// about 0.18 seconds.
inline Gen ReleaseTime(int timecents) { return {38, static_cast<std::uint16_t>(timecents)}; }
inline Gen Pan(int tenths) { return {17, static_cast<std::uint16_t>(tenths)}; }

using Zone = std::vector<Gen>;
struct Inst {
  std::string name;
  std::vector<Zone> zones;
};
struct Preset {
  std::string name;
  int bank, program;
  std::vector<Zone> zones;
};
struct Sample {
  std::string name;
  double cycles;  // waveform periods in the sample: each sample sounds apart
  std::uint16_t type = 1;
  // Keep this above 200: Write sets the loop 100 words in from both ends.
  int words = 2000;
};

struct Font {
  std::vector<Preset> presets;
  std::vector<Inst> instruments;
  std::vector<Sample> samples;
  int major = 2, minor = 1;
  bool lowBytes = false;  // 24-bit samples: an "sm24" chunk (and version 2.4)
};

// Zones to bags and generators: one bag a zone and the last one, no modulators.
inline void Level(const std::vector<std::vector<Zone>>& owners, std::string& bags, std::string& gens, std::string& mods,
                  std::vector<int>& firstZone) {
  // Both counters run on across owners, because bag and generator indices count from the start of
  // the whole table. Owners of 4, 1 and 2 zones give firstZone 0, 4, 5, 7.
  int zone = 0, gen = 0;
  for (const auto& zones : owners) {
    firstZone.push_back(zone);
    for (const Zone& z : zones) {
      // A bag stores only where its generators start; the next bag's start is where they end.
      Le(bags, static_cast<std::uint32_t>(gen), 2);
      Le(bags, 0, 2);
      for (const Gen& g : z) {
        Le(gens, g.id, 2);
        Le(gens, g.amount, 2);
        ++gen;
      }
      ++zone;
    }
  }
  // One entry more than there are owners, which Write needs for its closing record.
  firstZone.push_back(zone);
  Le(bags, static_cast<std::uint32_t>(gen), 2);
  Le(bags, 0, 2);
  gens += std::string(4, '\0');
  mods += std::string(10, '\0');
}

inline std::string Write(const Font& f) {
  std::string smpl, shdr;
  // Counted in 16-bit words, not bytes.
  std::uint32_t at = 0;
  for (const Sample& s : f.samples) {
    for (int i = 0; i < s.words; ++i) {
      const double v = std::sin(2 * M_PI * s.cycles * i / s.words) * 12000;
      Le(smpl, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))), 2);
    }
    // The format wants at least 46 zero words after each sample; the step of `at` below includes
    // them, so a second sample after one of 2000 words starts at 2046.
    smpl += std::string(46 * 2, '\0');
    shdr += Name20(s.name);
    Le(shdr, at, 4);
    Le(shdr, at + static_cast<std::uint32_t>(s.words), 4);
    // With 2000 words the loop runs from 100 to 1900, nine tenths of the sample: 20 cycles loop
    // over 18 whole ones, without a jump.
    Le(shdr, at + 100, 4);
    Le(shdr, at + static_cast<std::uint32_t>(s.words) - 100, 4);
    Le(shdr, 22050, 4);
    shdr.push_back(60);
    shdr.push_back(0);
    Le(shdr, 0, 2);
    Le(shdr, s.type, 2);
    at += static_cast<std::uint32_t>(s.words) + 46;
  }
  shdr += Name20("EOS") + std::string(26, '\0');

  std::string ibag, igen, imod, inst;
  std::vector<std::vector<Zone>> instZones;
  for (const auto& i : f.instruments) instZones.push_back(i.zones);
  std::vector<int> firstInstZone;
  Level(instZones, ibag, igen, imod, firstInstZone);
  // Runs one past the last instrument to write the closing record, whose zone index ends the last
  // instrument's zones.
  for (std::size_t i = 0; i <= f.instruments.size(); ++i) {
    inst += Name20(i < f.instruments.size() ? f.instruments[i].name : "EOI");
    Le(inst, static_cast<std::uint32_t>(firstInstZone[i]), 2);
  }

  std::string pbag, pgen, pmod, phdr;
  std::vector<std::vector<Zone>> presetZones;
  for (const auto& p : f.presets) presetZones.push_back(p.zones);
  std::vector<int> firstPresetZone;
  Level(presetZones, pbag, pgen, pmod, firstPresetZone);
  for (std::size_t i = 0; i <= f.presets.size(); ++i) {
    const bool last = i == f.presets.size();
    phdr += Name20(last ? "EOP" : f.presets[i].name);
    Le(phdr, last ? 0 : static_cast<std::uint32_t>(f.presets[i].program), 2);
    Le(phdr, last ? 0 : static_cast<std::uint32_t>(f.presets[i].bank), 2);
    Le(phdr, static_cast<std::uint32_t>(firstPresetZone[i]), 2);
    phdr += std::string(12, '\0');
  }

  std::string ifil;
  Le(ifil, static_cast<std::uint32_t>(f.major), 2);
  Le(ifil, static_cast<std::uint32_t>(f.lowBytes ? 4 : f.minor), 2);
  const std::string info = "INFO" + Chunk("ifil", ifil) + Chunk("isng", std::string("EMU8000\0", 8)) +
                           Chunk("INAM", std::string("Test font\0", 10));
  std::string sdta = "sdta" + Chunk("smpl", smpl);
  if (f.lowBytes) {
    std::string low;
    for (std::size_t i = 0; i < smpl.size() / 2; ++i) low.push_back(static_cast<char>((i * 37) & 0xFF));
    // Chunk adds no padding, so an odd count of low bytes gets a zero here.
    low.resize(low.size() + low.size() % 2, '\0');
    sdta += Chunk("sm24", low);
  }
  const std::string pdta = "pdta" + Chunk("phdr", phdr) + Chunk("pbag", pbag) + Chunk("pmod", pmod) +
                           Chunk("pgen", pgen) + Chunk("inst", inst) + Chunk("ibag", ibag) + Chunk("imod", imod) +
                           Chunk("igen", igen) + Chunk("shdr", shdr);
  return Chunk("RIFF", "sfbk" + Chunk("LIST", info) + Chunk("LIST", sdta) + Chunk("LIST", pdta));
}

// ---- MIDI files.

// One event: the ticks since the track's previous event and its bytes.
struct Event {
  std::uint32_t delta;
  std::string bytes;
};
// The channel fills the low four bits of the status byte, so it must be 0 to 15: channel 9 gives
// 0x99.
inline Event On(std::uint32_t delta, int channel, int key, int vel) {
  return {delta, {static_cast<char>(0x90 | channel), static_cast<char>(key), static_cast<char>(vel)}};
}
inline Event Off(std::uint32_t delta, int channel, int key) {
  return {delta, {static_cast<char>(0x80 | channel), static_cast<char>(key), 64}};
}
inline Event Program(std::uint32_t delta, int channel, int program) {
  return {delta, {static_cast<char>(0xC0 | channel), static_cast<char>(program)}};
}
inline Event Control(std::uint32_t delta, int channel, int control, int value) {
  return {delta, {static_cast<char>(0xB0 | channel), static_cast<char>(control), static_cast<char>(value)}};
}
inline Event Raw(std::uint32_t delta, const std::string& bytes) { return {delta, bytes}; }

// A Standard MIDI File of these tracks at 480 ticks a beat (and 120 beats a minute
// unless a track sets the tempo); each track gets its end.
inline std::string Smf(const std::vector<std::vector<Event>>& tracks, int format = 1) {
  std::string file = "MThd";
  Be(file, 6, 4);
  Be(file, static_cast<std::uint32_t>(format), 2);
  Be(file, static_cast<std::uint32_t>(tracks.size()), 2);
  Be(file, 480, 2);
  for (const auto& track : tracks) {
    // Gathered apart first, since the track's length goes before its events.
    std::string t;
    for (const Event& e : track) {
      testsound::PutVarLen(t, e.delta);
      t += e.bytes;
    }
    testsound::PutVarLen(t, 0);
    // The explicit length keeps the final zero, which would otherwise end the literal.
    t += std::string("\xFF\x2F\x00", 3);
    file += "MTrk";
    Be(file, static_cast<std::uint32_t>(t.size()), 4);
    file += t;
  }
  return file;
}

}  // namespace vantera::testfont
