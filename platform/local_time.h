// The local time of day of a moment.
#pragma once
#include <ctime>

namespace platform {

// Breaks t down in the local time zone; false when it cannot be represented.
bool ToLocalTime(std::time_t t, std::tm* out);

}  // namespace platform
