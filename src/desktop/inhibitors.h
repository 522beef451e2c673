// The inhibits that programs hold on the session bus's screen-saver service: while one
// is held no show starts. Each belongs to the bus name of its caller; only that caller
// can release it, and its end (the caller leaving the bus) releases all of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantera {

class Inhibitors {
 public:
  // A new inhibit; its cookie is never 0 and not given twice while it is held.
  std::uint32_t Add(const std::string& owner, const std::string& application,
                    const std::string& reason);
  // False when the owner holds no inhibit of that cookie.
  bool Remove(std::uint32_t cookie, const std::string& owner);
  // Releases every inhibit of that owner; how many there were.
  int OwnerGone(const std::string& owner);
  bool Held() const { return !held_.empty(); }
  bool HeldBy(const std::string& owner) const;

  struct Inhibit {
    std::uint32_t cookie;
    std::string owner, application, reason;
  };
  const std::vector<Inhibit>& All() const { return held_; }

 private:
  std::vector<Inhibit> held_;
  std::uint32_t next_ = 1;
};

}  // namespace vantera
