// The MIDI sequencer: Standard MIDI Files rendered by a software synthesiser with a
// General MIDI soundfont, straight to the sound server.
//
// The synthesiser and its soundfont are loaded once, at the first open. The soundfont is
// what the platform setting VANTERA_SOUNDFONT names, else the first General MIDI font
// found in /usr/share/sounds/sf2/ or /usr/share/soundfonts/. The soundfont's samples are loaded
// as the sequence selects its instruments, never those of instruments it does not play. Each open sequence has its
// own player and its own audio output, created on open and deleted on close; one
// sequence is open at a time. "playing" means the player runs and has not yet reached
// the sequence's last event.
#pragma once

#include <memory>
#include <string>

#include "platform/media/mci_interpreter.h"

namespace vantera::media {

class Sequencer {
 public:
  Sequencer();
  ~Sequencer();
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  // The soundfont the synthesiser would load; empty when there is none.
  static std::string FindSoundfont();

  // kCannotPlay for a file that is no MIDI sequence, kNoDevice without a soundfont or a
  // sound output, or while another sequence is open.
  mci::Error Open(const std::string& path, std::unique_ptr<Device>& device);

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace vantera::media
