// The audio output the waveform player and the CD player share: SDL's audio subsystem
// on the user's sound server.
#pragma once

namespace vantera::media {

// Starts the audio subsystem on the sound server once; later calls retry only while it
// has failed. False when no sound output can be had.
bool EnsureAudioOutput();

}  // namespace vantera::media
