#include "platform/media/font_plan.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/media/midi_file.h"

namespace vantera::media {

namespace {

constexpr int kChannels = 16;
constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128;
// The synthesiser renders in blocks of this many frames and runs the player once a block.
constexpr double kBlockFrames = 64;
// The player's tempo until the sequence sets one (microseconds a beat).
constexpr double kFirstTempo = 500000;
// Comparisons the foresight may make before it calls a sequence too busy to foresee.
constexpr std::uint64_t kWorkBudget = 50'000'000;

// Where an event stands: its tick, its track and its place in the track.
struct Point {
  std::uint64_t tick = 0;
  std::uint32_t track = 0, order = 0;
  bool operator<(const Point& o) const {
    if (tick != o.tick) return tick < o.tick;
    if (track != o.track) return track < o.track;
    return order < o.order;
  }
};

// A program change or a bank select, with the value it sets; or a reset of the channel.
struct Setter {
  Point at;
  int value = 0;
  bool reset = false;
  std::vector<std::pair<int, int>> presets;  // program changes and resets: what they can select
};

struct Unsure {
  std::string why;
};

// The order the player gives two events in: within a track the track's; across tracks
// the one of the lower track first when it is not later, the other first only when it is
// more than `window` ticks earlier; otherwise either.
bool SurelyBefore(const Point& a, const Point& b, std::uint64_t window) {
  if (a.track == b.track) return a.order < b.order;
  if (a.track < b.track) return a.tick <= b.tick;
  return a.tick + window < b.tick;
}

// The setters (in order) that can be the last one to act before `x`, and whether none
// can (the state the channel starts in).
class Foresight {
 public:
  explicit Foresight(std::uint64_t window) : window_(window) {}

  void LastBefore(const std::vector<Setter>& s, const Point& x, std::vector<std::size_t>& out, bool& start) {
    out.clear();
    auto firstAtOrAfter = [&](std::uint64_t tick) {
      return static_cast<std::size_t>(
          std::lower_bound(s.begin(), s.end(), tick, [](const Setter& e, std::uint64_t t) { return e.at.tick < t; }) -
          s.begin());
    };
    // Past this, every setter surely comes after x; before `low`, surely before it.
    const std::size_t high = firstAtOrAfter(x.tick + window_ + 1);
    const std::size_t low = firstAtOrAfter(x.tick > window_ ? x.tick - window_ : 0);
    std::optional<std::size_t> last;
    for (std::size_t i = high; i-- > low;) {
      Spend(1);
      if (SurelyBefore(s[i].at, x, window_)) {
        last = i;
        break;
      }
    }
    if (!last && low > 0) last = low - 1;
    start = !last;
    std::size_t from = 0;
    if (last) {
      out.push_back(*last);
      const std::uint64_t t = s[*last].at.tick;
      from = std::min(low, firstAtOrAfter(t > window_ ? t - window_ : 0));
    }
    for (std::size_t i = from; i < high; ++i) {
      Spend(1);
      if (last && i == *last) continue;
      if (SurelyBefore(x, s[i].at, window_)) continue;
      if (last && SurelyBefore(s[i].at, s[*last].at, window_)) continue;
      out.push_back(i);
    }
  }

 private:
  void Spend(std::uint64_t n) {
    work_ += n;
    if (work_ > kWorkBudget) throw Unsure{"a sequence too busy to foresee"};
  }
  std::uint64_t window_;
  std::uint64_t work_ = 0;
};

// A sequence's setters, channel by channel, and what makes it unforeseeable.
struct Tune {
  std::array<std::vector<Setter>, kChannels> programs, banks;
  double fastestMsPerTick = 0;
  bool generalMidi = false;  // it turns General MIDI on: bank selects may go unheard
};

// A system exclusive message for every device.
constexpr unsigned kEveryDevice = 0x7F;

enum class Sysex { kIgnored, kGeneralMidiOn, kUnsure };

// What the synthesiser does with a system exclusive message (without its F0).
Sysex Classify(const unsigned char* d, std::uint32_t n) {
  if (n < 4) return Sysex::kIgnored;
  const bool ours = d[1] == kSynthDeviceId || d[1] == kEveryDevice;
  if (!ours) return Sysex::kIgnored;
  if ((d[0] == 0x7E || d[0] == 0x7F) && d[2] == 0x08) return Sysex::kUnsure;  // a tuning
  if (d[0] == 0x7E && d[2] == 0x09) return d[3] == 0x01 || d[3] == 0x03 ? Sysex::kGeneralMidiOn : Sysex::kIgnored;
  if (d[0] == 0x41 && d[2] == 0x42 && d[3] == 0x12) return Sysex::kUnsure;  // Roland GS
  if (d[0] == 0x43 && d[2] == 0x4C) return Sysex::kUnsure;                   // Yamaha XG
  return Sysex::kIgnored;
}

Tune ReadSetters(const std::vector<char>& bytes) {
  Tune tune;
  double fastestTempo = kFirstTempo;
  int division = 0;
  std::string why;
  const char* unsure = nullptr;
  const bool walked = WalkMidi(
      bytes,
      [&](const MidiEvent& e) {
        const Point at{e.tick, e.track, e.order};
        if (e.status == 0xF0) {
          switch (Classify(e.data, e.length)) {
            case Sysex::kUnsure:
              return unsure = "a system exclusive message that retunes or remaps channels", false;
            case Sysex::kGeneralMidiOn:
              // A reset of every channel; bank selects go unheard from then on, in this
              // play and the later ones of the same synthesiser.
              tune.generalMidi = true;
              for (int c = 0; c < kChannels; ++c) {
                tune.programs[c].push_back(Setter{at, 0, true, {}});
                if (c != kDrumChannel) tune.banks[c].push_back(Setter{at, 0, true, {}});
              }
              return true;
            case Sysex::kIgnored:
              return true;
          }
        }
        if (e.status == 0xFF) {
          if (e.data1 == 0x51) {
            const double tempo = (e.data[0] << 16) | (e.data[1] << 8) | e.data[2];
            if (tempo == 0) return unsure = "a tempo of 0", false;
            fastestTempo = std::min(fastestTempo, tempo);
          }
          return true;
        }
        const int channel = e.status & 0x0F;
        switch (e.status & 0xF0) {
          case 0xC0:
            tune.programs[channel].push_back(Setter{at, e.data1, false, {}});
            break;
          case 0xB0:
            if (e.data1 == 0 && channel != kDrumChannel)
              tune.banks[channel].push_back(Setter{at, e.data2, false, {}});
            if (e.data1 == 68 && e.data2 >= 64) return unsure = "legato playing", false;
            if (e.data1 >= 124) return unsure = "a change of channel mode", false;
            if (e.data1 == 100 && (e.data2 == 3 || e.data2 == 4)) return unsure = "a tuning program", false;
            break;
          default:
            break;
        }
        return true;
      },
      division, why);
  if (unsure) throw Unsure{unsure};
  if (!walked) throw Unsure{"a sequence the player reads otherwise"};
  tune.fastestMsPerTick = fastestTempo / division / 1000.0;
  for (int c = 0; c < kChannels; ++c) {
    std::sort(tune.programs[c].begin(), tune.programs[c].end(),
              [](const Setter& a, const Setter& b) { return a.at < b.at; });
    std::sort(tune.banks[c].begin(), tune.banks[c].end(), [](const Setter& a, const Setter& b) { return a.at < b.at; });
  }
  return tune;
}

// The preset a program change selects, as the synthesiser replaces one the font lacks.
std::optional<std::pair<int, int>> Resolve(const sf2::Layout& font, bool drum, int bank, int program) {
  auto has = [&](int b, int p) { return !font.Find(b, p).empty(); };
  if (drum) {
    if (has(kDrumBank, program)) return std::make_pair(kDrumBank, program);
    if (has(kDrumBank, 0)) return std::make_pair(kDrumBank, 0);
    return std::nullopt;
  }
  if (has(bank, program)) return std::make_pair(bank, program);
  if (has(0, program)) return std::make_pair(0, program);
  if (has(0, 0)) return std::make_pair(0, 0);
  return std::nullopt;
}

void Add(std::vector<std::pair<int, int>>& to, const std::optional<std::pair<int, int>>& preset) {
  if (preset && std::find(to.begin(), to.end(), *preset) == to.end()) to.push_back(*preset);
}

FontPlan Plan(const sf2::ReadAt& readFont, std::uint64_t fontSize, const std::vector<char>& bytes, double sampleRate) {
  FontPlan plan;
  std::string why;
  const std::optional<sf2::Layout> font = sf2::ReadLayout(readFont, fontSize, why);
  if (!font) throw Unsure{"the soundfont: " + why};
  plan.samples = font->samples.size();
  for (const sf2::Sample& s : font->samples)
    if (s.sounds) plan.words += s.end - s.start;

  Tune tune = ReadSetters(bytes);
  // Ticks one render block can span: a block's milliseconds, as the player counts them
  // (whole milliseconds, rounded ticks), at the fastest tempo of the sequence.
  const double blockMs = kBlockFrames * 1000.0 / (sampleRate > 0 ? sampleRate : 8000) + 1;
  const auto window = static_cast<std::uint64_t>(std::ceil(blockMs / tune.fastestMsPerTick)) + 1;
  Foresight foresight(window);

  // What each channel starts with, and what each program change can select.
  std::array<std::vector<std::pair<int, int>>, kChannels> start;
  std::vector<std::size_t> found;
  bool fromStart = false;
  for (int c = 0; c < kChannels; ++c) {
    const bool drum = c == kDrumChannel;
    Add(start[c], Resolve(*font, drum, drum ? kDrumBank : 0, 0));
    Add(plan.presets, Resolve(*font, drum, drum ? kDrumBank : 0, 0));
    std::set<int> everyBank{0};
    for (const Setter& b : tune.banks[c]) everyBank.insert(b.value);
    for (Setter& p : tune.programs[c]) {
      if (p.reset) {
        Add(p.presets, Resolve(*font, drum, drum ? kDrumBank : 0, 0));
        continue;
      }
      std::set<int> banks;
      if (tune.generalMidi) banks.insert(0);
      if (!drum) {
        foresight.LastBefore(tune.banks[c], p.at, found, fromStart);
        for (std::size_t i : found) banks.insert(tune.banks[c][i].value);
        if (fromStart) banks.insert(everyBank.begin(), everyBank.end());
      } else {
        banks.insert(kDrumBank);
      }
      for (int bank : banks) Add(p.presets, Resolve(*font, drum, bank, p.value));
      for (const auto& preset : p.presets) Add(start[c], preset), Add(plan.presets, preset);
    }
  }

  // Every note with every preset it can meet.
  std::map<int, std::bitset<128 * 128>> notes;  // by preset index: key * 128 + velocity
  int division = 0;
  const bool walked = WalkMidi(
      bytes,
      [&](const MidiEvent& e) {
        if ((e.status & 0xF0) != 0x90 || e.data2 == 0) return true;
        const int c = e.status & 0x0F;
        const auto& programs = tune.programs[c];
        foresight.LastBefore(programs, Point{e.tick, e.track, e.order}, found, fromStart);
        auto sound = [&](const std::pair<int, int>& preset) {
          for (int index : font->Find(preset.first, preset.second)) notes[index].set(e.data1 * 128 + e.data2);
        };
        for (std::size_t i : found)
          for (const auto& preset : programs[i].presets) sound(preset);
        if (fromStart)
          for (const auto& preset : start[c]) sound(preset);
        return true;
      },
      division, why);
  if (!walked) throw Unsure{"a sequence the player reads otherwise"};

  plan.kept.assign(font->samples.size(), false);
  for (const auto& [preset, keys] : notes)
    for (int key = 0; key < 128; ++key)
      for (int vel = 1; vel < 128; ++vel)
        if (keys.test(key * 128 + vel)) font->MarkSamples(preset, key, vel, plan.kept);
  for (std::size_t i = 0; i < font->samples.size(); ++i) {
    if (!plan.kept[i]) continue;
    ++plan.keptSamples;
    plan.keptWords += font->samples[i].end - font->samples[i].start;
  }

  bool standIns = false;
  for (std::size_t i = 0; i < font->samples.size(); ++i) standIns |= font->samples[i].sounds && !plan.kept[i];
  std::optional<std::uint32_t> place;
  if (standIns && !(place = sf2::StandInPlace(*font, plan.kept))) throw Unsure{"no room for the samples that do not play"};
  std::vector<bool> selectable(font->presets.size());
  for (std::size_t i = 0; i < font->presets.size(); ++i)
    selectable[i] = std::find(plan.presets.begin(), plan.presets.end(),
                              std::make_pair(font->presets[i].bank, font->presets[i].program)) != plan.presets.end();
  plan.fileBytes = font->presetListOffset;
  plan.tail = sf2::PresetData(*font, selectable, place ? sf2::KeepOnly(*font, plan.kept, *place) : font->headers());
  std::vector<char> riffSize(4);
  const std::uint64_t size = ImageSize(plan) - 8;
  for (int i = 0; i < 4; ++i) riffSize[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  plan.patches.emplace_back(4, std::move(riffSize));
  if (place) {
    plan.patches.emplace_back(font->sampleOffset + 2 * std::uint64_t(*place),
                              std::vector<char>(2 * sf2::kStandInWords, '\0'));
    if (font->sample24Offset)
      plan.patches.emplace_back(font->sample24Offset + *place, std::vector<char>(sf2::kStandInWords, '\0'));
  }
  plan.reduced = true;
  return plan;
}

}  // namespace

FontPlan PlanFont(const sf2::ReadAt& readFont, std::uint64_t fontSize, const std::vector<char>& tune,
                  double sampleRate) {
  try {
    return Plan(readFont, fontSize, tune, sampleRate);
  } catch (const Unsure& u) {
    FontPlan whole;
    whole.why = u.why;
    whole.fileBytes = fontSize;
    return whole;
  }
}

std::uint64_t ImageSize(const FontPlan& plan) { return plan.fileBytes + plan.tail.size(); }

bool ReadImage(const FontPlan& plan, const sf2::ReadAt& readFont, std::uint64_t at, void* into, std::size_t length) {
  const std::uint64_t size = ImageSize(plan);
  if (at > size || length > size - at) return false;
  auto* out = static_cast<char*>(into);
  const std::uint64_t fromFile = at < plan.fileBytes ? std::min<std::uint64_t>(length, plan.fileBytes - at) : 0;
  if (fromFile && !readFont(at, out, static_cast<std::size_t>(fromFile))) return false;
  if (fromFile < length) {
    const std::uint64_t inTail = at + fromFile - plan.fileBytes;
    std::memcpy(out + fromFile, plan.tail.data() + inTail, static_cast<std::size_t>(length - fromFile));
  }
  for (const auto& [offset, bytes] : plan.patches) {
    const std::uint64_t from = std::max(at, offset), to = std::min(at + length, offset + bytes.size());
    if (from < to) std::memcpy(out + (from - at), bytes.data() + (from - offset), static_cast<std::size_t>(to - from));
  }
  return true;
}

}  // namespace vantera::media
