/*
 * Keeps the held inhibits in one list that is searched from the front, and numbers them with a
 * counter that runs on after releases.
 */
#include "desktop/inhibitors.h"

#include <algorithm>

namespace vantera {

std::uint32_t Inhibitors::Add(const std::string& owner, const std::string& application,
                              const std::string& reason) {
  // next_ wraps after 4294967295 to 0, which the loop skips, and then goes on to the first number
  // no held inhibit uses.
  auto inUse = [this](std::uint32_t c) {
    return std::any_of(held_.begin(), held_.end(), [c](const Inhibit& i) { return i.cookie == c; });
  };
  while (next_ == 0 || inUse(next_)) ++next_;
  const std::uint32_t cookie = next_++;
  held_.push_back({cookie, owner, application, reason});
  return cookie;
}

bool Inhibitors::Remove(std::uint32_t cookie, const std::string& owner) {
  // Another owner's cookie is treated like an unknown one.
  const auto it = std::find_if(held_.begin(), held_.end(), [&](const Inhibit& i) {
    return i.cookie == cookie && i.owner == owner;
  });
  if (it == held_.end()) return false;
  held_.erase(it);
  return true;
}

int Inhibitors::OwnerGone(const std::string& owner) {
  return static_cast<int>(std::erase_if(held_, [&](const Inhibit& i) { return i.owner == owner; }));
}

bool Inhibitors::HeldBy(const std::string& owner) const {
  return std::any_of(held_.begin(), held_.end(), [&](const Inhibit& i) { return i.owner == owner; });
}

}  // namespace vantera
