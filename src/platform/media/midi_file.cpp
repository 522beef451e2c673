#include "platform/media/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace vantera::media {

namespace {
std::uint32_t Get32(const std::vector<char>& b, std::size_t at, bool bigEndian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(b[at + (bigEndian ? i : 3 - i)]);
    v = (v << 8) | byte;
  }
  return v;
}
}  // namespace

bool LooksLikeMidi(const std::vector<char>& bytes) {
  if (bytes.size() < 22 || std::string_view(bytes.data(), 4) != "MThd") return false;
  const std::uint64_t headerLength = Get32(bytes, 4, true);
  const unsigned tracks = (static_cast<unsigned char>(bytes[10]) << 8) | static_cast<unsigned char>(bytes[11]);
  return headerLength >= 6 && headerLength + 12 <= bytes.size() && tracks > 0 &&
         std::string_view(bytes.data() + 8 + headerLength, 4) == "MTrk";
}

void UnwrapRiffMidi(std::vector<char>& bytes) {
  if (bytes.size() < 20 || std::string_view(bytes.data(), 4) != "RIFF" ||
      std::string_view(bytes.data() + 8, 4) != "RMID")
    return;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t length = Get32(bytes, at + 4, false);
    if (std::string_view(bytes.data() + at, 4) == "data") {
      const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(at + 8 + length, bytes.size()));
      bytes = std::vector<char>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                bytes.begin() + static_cast<std::ptrdiff_t>(end));
      return;
    }
    at += 8 + length + (length & 1);
  }
}

}  // namespace vantera::media
