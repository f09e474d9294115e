#pragma once
// Wall-clock seconds as the saved records and backup names carry them.
#include <chrono>
#include <cstdint>

namespace tamri::clock {

// Whole seconds since the epoch; 0 for a clock before 1970.
inline std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

inline std::int64_t now_unix_seconds() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace tamri::clock
