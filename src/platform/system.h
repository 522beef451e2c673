// The program's own facts: its path and arguments, the Windows directory, the instance
// flag, the clock and the random generator.
#pragma once

#include <cstdint>
#include <string>

namespace vantera {

class System {
 public:
  virtual ~System() = default;
  // Everything after the program's own name, as one text.
  virtual std::string CommandText() const = 0;
  // The program's own file as invoked (a link counts under its own name), full path.
  virtual std::string ExeName() const = 0;
  virtual std::string WindowsDirectory() const = 0;
  // True when another instance of this program runs. The first call decides and
  // holds the answer for the life of the process.
  virtual bool AnotherInstanceRuns() = 0;
  // Seconds since midnight, with fractions; it jumps back to 0 at midnight.
  virtual double TimeOfDay() const = 0;
  // A monotonic clock in milliseconds, for elapsed times.
  virtual std::int64_t MonotonicMs() const = 0;
  // The next value of a uniform pseudo-random generator in [0, 1).
  virtual double Random() = 0;
};

}  // namespace vantera
