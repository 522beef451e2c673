// Fuzz target: the reader of legacy compiled help files takes any bytes. Whatever it
// gives back must be usable by the help window and the text export: every index it hands
// out in range, every picture whole, every text valid UTF-8 whatever code page the file
// names; a fault there aborts, as a crash or a sanitizer report would. The seeds (from
// the tests' writer) hold records running over block ends, stored and packed, 2 KB
// blocks, version 3.0, files in code pages 1251, 1250 and 1253, and the newer font table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "helpfile/legacy_help.h"

namespace {

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || n > s.size() - i) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantera::helpfile;
  LegacyHelp help = ReadLegacyHelp(std::span<const std::uint8_t>(data, size));
  const int topics = static_cast<int>(help.topics.size());
  const int pictures = static_cast<int>(help.pictures.size());
  auto topicOrNone = [&](int t) { return t >= -1 && t < topics; };
  if (topics > 0 && (help.contentsTopic < 0 || help.contentsTopic >= topics)) std::abort();
  if (!ValidUtf8(help.title) || !ValidUtf8(help.copyright)) std::abort();
  for (const Topic& topic : help.topics) {
    if (!ValidUtf8(topic.title) || !ValidUtf8(TopicText(topic))) std::abort();
    if (!topicOrNone(topic.browseNext) || !topicOrNone(topic.browsePrevious)) std::abort();
    for (const Paragraph& p : topic.paragraphs)
      for (const Run& run : p.runs)
        if (!topicOrNone(run.targetTopic) || run.picture < -1 || run.picture >= pictures)
          std::abort();
    for (std::uint32_t hash : topic.contexts)
      if (TopicFor(help, hash) < 0) std::abort();
  }
  for (const Keyword& k : help.keywords) {
    if (!ValidUtf8(k.word)) std::abort();
    for (int t : k.topics)
      if (t < 0 || t >= topics) std::abort();
  }
  for (const Picture& p : help.pictures)
    if (p.width <= 0 || p.height <= 0 ||
        p.pixels.size() != (p.frame ? 0 : static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height)))
      std::abort();
  return 0;
}
