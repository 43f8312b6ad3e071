// The local time of day of a moment.
#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform {

// Breaks t down in the local time zone; false when it cannot be represented.
bool ToLocalTime(std::time_t t, std::tm* out);

// Microseconds since local midnight of a wall-clock moment (0 when the local time cannot be
// had).
std::int64_t LocalMicrosOfDay(std::chrono::system_clock::time_point when);

}  // namespace platform
