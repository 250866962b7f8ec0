// The clock the benchmarks time their steps with, and the ASCII text of a
// formula or name as the model takes it.
#pragma once

#include <chrono>
#include <string>

namespace tessel::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

inline std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace tessel::bench
