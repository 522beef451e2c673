// The saver's background sound: the audio CD, a MIDI sequence or a waveform file.
#pragma once

#include <string>

#include "platform/forms.h"
#include "saver/saver_state.h"
#include "startup/program.h"

namespace vantera {

class Music {
 public:
  // `saver` is the saver window, whose Timer1 polls the sequencer.
  Music(Program& program, Form& saver, const SaverState& state)
      : program_(program), saver_(saver), state_(state) {}

  void StartCdAudio();
  void StopCdAudio();
  // Starts the music file; false when it is missing (the caller then ends the show).
  bool StartMusic();
  // On each tick of the saver's Timer1.
  void PollMusic();
  void StopMusic();
  void StopSound();

 private:
  // The data directory and the music file's name, built afresh each time.
  std::string MusicPath() const;
  // Opens the sequence and plays it once from the start.
  void OpenSequence();

  Program& program_;
  Form& saver_;
  const SaverState& state_;
};

}  // namespace vantera
