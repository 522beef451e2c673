// Sound trouble told once: a show without a sound server, a soundfont or a CD drive goes
// on silently, and the person who wonders why reads one line on stderr, however often the
// show's music poll tries again.
//
// Manual
// ------
// TellOnce writes `line` (without its newline) to stderr the first time `kind` happens in
// this process, and nothing at later calls of the same kind. A show is one process, so
// that is once per show. Any thread may call it.
#pragma once

#include <string>

namespace vantera::media {

enum class Trouble {
  kNoSoundServer,  // no audio output: the music, the CD and the waveform sound are silent
  kNoSoundfont,    // MIDI music without a General MIDI soundfont
  kNoCdDrive,      // CD audio asked for, and the drive (or disc image) is missing
  kNoAudioDisc,    // the drive holds no disc with audio tracks
};

void TellOnce(Trouble kind, const std::string& line);

}  // namespace vantera::media
