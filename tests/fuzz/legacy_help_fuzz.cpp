// Fuzz target: the reader of legacy compiled help files takes any bytes. Whatever it
// gives back must be usable by the help window: every index it hands out in range and
// every picture whole; a fault there aborts, as a crash or a sanitizer report would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "helpfile/legacy_help.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantera::helpfile;
  LegacyHelp help = ReadLegacyHelp(std::span<const std::uint8_t>(data, size));
  const int topics = static_cast<int>(help.topics.size());
  const int pictures = static_cast<int>(help.pictures.size());
  auto topicOrNone = [&](int t) { return t >= -1 && t < topics; };
  if (topics > 0 && (help.contentsTopic < 0 || help.contentsTopic >= topics)) std::abort();
  for (const Topic& topic : help.topics) {
    if (!topicOrNone(topic.browseNext) || !topicOrNone(topic.browsePrevious)) std::abort();
    for (const Paragraph& p : topic.paragraphs)
      for (const Run& run : p.runs)
        if (!topicOrNone(run.targetTopic) || run.picture < -1 || run.picture >= pictures)
          std::abort();
    for (std::uint32_t hash : topic.contexts)
      if (TopicFor(help, hash) < 0) std::abort();
  }
  for (const Keyword& k : help.keywords)
    for (int t : k.topics)
      if (t < 0 || t >= topics) std::abort();
  for (const Picture& p : help.pictures)
    if (p.width <= 0 || p.height <= 0 ||
        p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
      std::abort();
  return 0;
}
