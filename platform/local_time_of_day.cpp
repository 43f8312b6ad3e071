/*
 * Converts a wall-clock moment to microseconds into its local day.
 */
#include "platform/local_time.h"

namespace platform {

std::int64_t LocalMicrosOfDay(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::int64_t seconds = micros / 1000000, fraction = micros % 1000000;
    // Division truncates towards zero, so before 1970 the remainder can be negative: -1 becomes
    // second -1 and fraction 999999.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    std::tm local{};
    if (!ToLocalTime(static_cast<std::time_t>(seconds), &local)) return 0;
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000000 + fraction;
}

}  // namespace platform
