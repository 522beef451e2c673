// The shape of a music file's bytes, checked before anything reaches the synthesiser.
//
// Manual
// ------
// Plain C++ over a file's whole contents: no library, no files, no outside effect. Every
// length read from the bytes is checked against the bytes it points into, so a damaged or
// hostile file gives "not a MIDI sequence", never a read out of bounds.
#pragma once

#include <vector>

namespace vantera::media {

// A RIFF MIDI file ("RMID") carries a Standard MIDI File in its "data" chunk: the bytes
// become that chunk (cut at the file's end when its length says more). Anything else
// stays as it is.
void UnwrapRiffMidi(std::vector<char>& bytes);
// A Standard MIDI File: the "MThd" chunk of at least 6 bytes naming one track or more,
// then a track chunk.
bool LooksLikeMidi(const std::vector<char>& bytes);

}  // namespace vantera::media
