// The check of a music file's bytes before the synthesiser gets them: a RIFF wrapper
// unwrapped, then the Standard MIDI File header, then every event as the player reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  vantera::media::UnwrapRiffMidi(bytes);
  (void)vantera::media::LooksLikeMidi(bytes);
  int division = 0;
  std::string why;
  std::uint64_t sum = 0;
  (void)vantera::media::WalkMidi(
      bytes,
      [&sum](const vantera::media::MidiEvent& e) {
        for (std::uint32_t i = 0; i < e.length; ++i) sum += e.data[i];  // every byte it points at is there
        return true;
      },
      division, why);
  return static_cast<int>(sum & 0);
}
