// Which samples of a soundfont a MIDI sequence can sound, foreseen from the whole
// sequence before it plays, and the font image in which only those carry their sound.
//
// Manual
// ------
// Plain C++: the sequence's bytes and the font's bytes (read through a callback; only
// its chunk headers and preset data) in, a plan out. No library, no outside effect.
//
// The foresight follows the synthesiser and its player as the sequencer sets them up:
// bank select by controller 0 on melodic channels (the GS way), channel 10 the drum
// channel (bank 128), a program the font lacks replaced as the synthesiser replaces it,
// every note's key and velocity. The player sends the events of one render block track
// after track, so an event of another track a few ticks away may come before or after a
// note; the note is given every program it can meet. A sequence that is stopped and
// played again starts without a reset, so what precedes a channel's first program change
// may meet any of its programs.
//
// A General MIDI reset (a system exclusive message) resets every channel and from then
// on bank selects go unheard, also in later plays of the same synthesiser: a program
// change may then meet bank 0 too. Where the foresight cannot be sure, the plan says so
// and the font is loaded whole, as the synthesiser loads it by itself: system exclusive
// messages that retune or remap channels (tunings, GS and XG messages), mono and legato
// playing, tuning programs, a tempo of 0, a sequence or a font that its reader would
// read otherwise than its plain meaning.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/soundfont_layout.h"

namespace vantera::media {

struct FontPlan {
  // True: the image holds what the sequence sounds and sounds the same for it. False: the
  // image is the font as it is (`why` tells the reason).
  bool reduced = false;
  std::string why;
  // The image: the font's first `fileBytes` bytes, then `tail`, with `patches` (at their
  // offsets in the image) over both. Reduced, the tail is preset data of only the presets
  // the sequence can select, and in the sample headers every sample that it does not
  // sound points at a few words of silence.
  std::uint64_t fileBytes = 0;
  std::vector<char> tail;
  std::vector<std::pair<std::uint64_t, std::vector<char>>> patches;
  // Bank and program of every preset the sequence can select, to be loaded before it plays.
  std::vector<std::pair<int, int>> presets;
  // What the sequence sounds against what the font holds (samples and their words).
  std::size_t keptSamples = 0, samples = 0;
  std::uint64_t keptWords = 0, words = 0;
  std::vector<bool> kept;  // by sample index
};

// The synthesiser's device number (setting synth.device-id): system exclusive messages
// for another device go unheard.
constexpr int kSynthDeviceId = 0;

// `sampleRate` is the synthesiser's: it sets how many ticks one render block spans.
FontPlan PlanFont(const sf2::ReadAt& readFont, std::uint64_t fontSize, const std::vector<char>& tune,
                  double sampleRate);

// The image's size, and `length` bytes of it at `at` (false unless all are there).
std::uint64_t ImageSize(const FontPlan& plan);
bool ReadImage(const FontPlan& plan, const sf2::ReadAt& readFont, std::uint64_t at, void* into, std::size_t length);

}  // namespace vantera::media
