// The foresight of what a sequence sounds of a soundfont: hostile bytes as the sequence
// (the first two bytes give its length) and as the font. When it makes an image of the
// font, that image must read back as a soundfont with the same samples.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/media/font_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t tuneLength = (data[0] | (data[1] << 8)) % (size - 1);
  const std::vector<char> tune(reinterpret_cast<const char*>(data) + 2,
                               reinterpret_cast<const char*>(data) + 2 + tuneLength);
  const char* font = reinterpret_cast<const char*>(data) + 2 + tuneLength;
  const std::size_t fontSize = size - 2 - tuneLength;
  auto readFont = [&](std::uint64_t at, void* into, std::size_t n) {
    if (at > fontSize || n > fontSize - at) return false;
    std::memcpy(into, font + at, n);
    return true;
  };
  const vantera::media::FontPlan plan = vantera::media::PlanFont(readFont, fontSize, tune, 44100);
  if (!plan.reduced) return 0;
  std::string why;
  const auto original = vantera::media::sf2::ReadLayout(readFont, fontSize, why);
  const auto image = vantera::media::sf2::ReadLayout(
      [&](std::uint64_t at, void* into, std::size_t n) { return vantera::media::ReadImage(plan, readFont, at, into, n); },
      vantera::media::ImageSize(plan), why);
  if (!original || !image || image->samples.size() != original->samples.size()) std::abort();
  return 0;
}
