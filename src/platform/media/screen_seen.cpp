/*
 * Keeps one bit for each reason the screen is dark and tells listeners only when the mask becomes
 * zero or stops being zero.
 */
#include "platform/media/screen_seen.h"

#include <map>
#include <utility>

namespace vantera::media {

namespace {
struct State {
  unsigned dark = 0;
  int nextId = 1;
  std::map<int, std::function<void(bool)>> listeners;
};
State& Get() {
  static State s;
  return s;
}
}  // namespace

void SetScreenDark(DarkSource source, bool dark) {
  State& s = Get();
  const bool before = s.dark == 0;
  const auto bit = static_cast<unsigned>(source);
  // With kBlanked set, adding kCovered gives 1 | 4 = 5 and clearing kBlanked leaves 4: still dark,
  // so nobody is called.
  s.dark = dark ? s.dark | bit : s.dark & ~bit;
  const bool after = s.dark == 0;
  if (before == after) return;
  // A listener may stop listening (its window goes) while it is told.
  const auto listeners = s.listeners;
  for (const auto& [id, listener] : listeners)
    if (Get().listeners.count(id)) listener(after);
}

bool ScreenSeen() { return Get().dark == 0; }

int ListenToScreenSeen(std::function<void(bool)> listener) {
  State& s = Get();
  // Ids are not reused, so the check during notification cannot mistake a new listener for a
  // removed one.
  const int id = s.nextId++;
  s.listeners[id] = std::move(listener);
  return id;
}

void StopListeningToScreenSeen(int id) { Get().listeners.erase(id); }

}  // namespace vantera::media
