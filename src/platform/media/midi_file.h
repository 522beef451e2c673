// The shape of a music file's bytes, checked before anything reaches the synthesiser.
//
// Manual
// ------
// Plain C++ over a file's whole contents: no library, no files, no outside effect. Every
// length read from the bytes is checked against the bytes it points into, so a damaged or
// hostile file gives "not a MIDI sequence", never a read out of bounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantera::media {

// A RIFF MIDI file ("RMID") carries a Standard MIDI File in its "data" chunk: the bytes
// become that chunk (cut at the file's end when its length says more). Anything else
// stays as it is.
void UnwrapRiffMidi(std::vector<char>& bytes);
// A Standard MIDI File: the "MThd" chunk of at least 6 bytes naming one track or more,
// then a track chunk.
bool LooksLikeMidi(const std::vector<char>& bytes);

// One event of a Standard MIDI File, as the synthesiser's player reads it.
struct MidiEvent {
  std::uint64_t tick = 0;   // from the start of the sequence
  std::uint32_t track = 0;  // the track chunk's number, from 0
  std::uint32_t order = 0;  // the event's place in its track, from 0
  std::uint8_t status = 0;  // 0x80..0xEF a channel message; 0xF0 system exclusive; 0xFF meta
  std::uint8_t data1 = 0;   // channel message: first data byte; meta: its type
  std::uint8_t data2 = 0;   // channel message: second data byte (0 when it has one only)
  // System exclusive: the message without F0 (nor a closing F7); meta: its data. Points
  // into the walked bytes.
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
};

// Walks every event of a Standard MIDI File, track after track, in the order of the
// bytes. The walk is strict: it stops at the first thing the synthesiser's own reader
// would read otherwise than the file's plain meaning says (a header of another size, a
// chunk other than a track, an event across its track's end, a data byte with its top
// bit set, running status after a system message, a track past the player's 128, ...)
// and then answers false with what it was. `visit` may stop the walk too, by answering
// false (with `why` left empty). `division` is the header's ticks a beat.
bool WalkMidi(const std::vector<char>& bytes, const std::function<bool(const MidiEvent&)>& visit, int& division,
              std::string& why);

}  // namespace vantera::media
