// A legacy help file's topics as its reader gives them, for the tests of what is shown.
#pragma once

#include <string>

#include "helpfile/legacy_help.h"

namespace vantera::testing {

// "Acme Help": topics 0 to 2, titled "Topic N", context "ctxN", in one browse sequence,
// each with one empty paragraph; topic 1 is the contents topic.
inline helpfile::LegacyHelp ThreeLegacyTopics() {
  helpfile::LegacyHelp h;
  h.title = "Acme Help";
  h.contentsTopic = 1;
  for (int t = 0; t < 3; ++t) {
    helpfile::Topic topic;
    topic.title = "Topic " + std::to_string(t);
    topic.contexts = {helpfile::ContextHash("ctx" + std::to_string(t))};
    topic.browsePrevious = t - 1;
    topic.browseNext = t < 2 ? t + 1 : -1;
    topic.paragraphs.emplace_back();
    h.topics.push_back(topic);
  }
  return h;
}

}  // namespace vantera::testing
