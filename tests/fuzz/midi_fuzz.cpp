// The check of a music file's bytes before the synthesiser gets them: a RIFF wrapper
// unwrapped, then the Standard MIDI File header.
#include <cstdint>
#include <vector>

#include "platform/media/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
  vantera::media::UnwrapRiffMidi(bytes);
  (void)vantera::media::LooksLikeMidi(bytes);
  return 0;
}
