/*
 * Inserting the kind decides who prints: one lock covers insertion and output, so threads racing
 * on a kind print one line.
 */
#include "platform/media/media_notice.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/messages.h"

namespace vantera::media {

void TellOnce(Trouble kind, const std::string& line) {
  static std::mutex lock;
  static std::set<Trouble> told;
  std::lock_guard<std::mutex> guard(lock);
  if (!told.insert(kind).second) return;
  std::fprintf(stderr, "%s: %s\n", ProgramName(), line.c_str());
}

}  // namespace vantera::media
