// The time base of frame records: microseconds of a steady clock, never going back.
#pragma once
#include <chrono>
#include <cstdint>

namespace traffic {

inline std::int64_t MonotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace traffic
