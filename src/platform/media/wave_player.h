// The waveform player: one sound at a time from a RIFF WAVE file, once or in a loop.
//
// Play() stops the sound that plays, then starts the new one; a null name only stops.
// With snd::kAsync the call returns at once and the sound plays on a thread of its own;
// without it the call returns when the sound has ended (a looping sound is always
// asynchronous). A file that is missing, a folder, or no waveform at all stays silent
// (there is no default sound), and so does a machine without sound output.
#pragma once

#include <memory>

namespace vantera::media {

class WavePlayer {
 public:
  WavePlayer();
  ~WavePlayer();
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  // True when it started the sound (or, with a null name, stopped one that played).
  bool Play(const char* fileName, unsigned flags);
  bool Playing() const;

 private:
  struct Sound;
  std::unique_ptr<Sound> sound_;
};

}  // namespace vantera::media
