// The MIDI sequencer: Standard MIDI Files rendered by a software synthesiser with a
// General MIDI soundfont, straight to the sound server.
//
// The soundfont is what the platform setting VANTERA_SOUNDFONT names, else the first
// General MIDI font found in /usr/share/sounds/sf2/ or /usr/share/soundfonts/. The
// synthesiser and its soundfont are loaded for a sequence at its open and kept for the
// next open of the same sequence (the music poll reopens it at each repeat); another
// sequence gets a synthesiser of its own. The whole sequence is read before it plays, so
// of the soundfont only the samples that its notes can sound are loaded, all of them at
// the open: a note that sounds them sounds the same as with the whole font, and no
// program change in the audio output's thread reads the file. A sequence (or a font)
// whose notes cannot be foreseen for sure gets the font loaded as the synthesiser loads
// it by itself, each preset's samples as a channel selects it (see font_plan.h). Each open
// sequence has its own player and its own audio output, created on open and deleted on
// close; one sequence is open at a time. "playing" means the player runs and has not yet
// reached the sequence's last event.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  // A sequence rendered offline as the sequencer plays it: interleaved stereo samples at
  // the synthesiser's rate, until the sequence's end or `seconds`. `whole`: with the font
  // loaded whole, as without the foresight. Empty when the font does not load.
  struct Rendering {
    std::vector<float> samples;
    bool reduced = false;  // only what the sequence sounds was loaded
    std::string why;       // why not, when not
    std::size_t keptSamples = 0, fontSamples = 0;
    unsigned long readsWhilePlaying = 0;  // of the font file, by the synthesiser
  };
  static std::optional<Rendering> Render(const std::string& font, const std::vector<char>& tune, bool whole,
                                         double seconds);

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace vantera::media
