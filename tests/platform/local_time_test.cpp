// The local time of day in microseconds keeps the moment's fraction of a second and agrees with
// the broken-down local time.
#include "platform/local_time.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalTime, MicrosOfDayKeepsTheFractionAndTheClock) {
    using namespace std::chrono;
    // 2026-12-18 11:59:59.999999 UTC and the microsecond after it.
    const system_clock::time_point base{seconds(1797595199)};
    for (const int micros : {0, 1, 999999}) {
        const auto when = base + microseconds(micros);
        const std::int64_t t = platform::LocalMicrosOfDay(when);
        std::tm local{};
        ASSERT_TRUE(platform::ToLocalTime(1797595199, &local));
        EXPECT_EQ(t % 1000000, micros);
        EXPECT_EQ(t / 1000000, (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec);
    }
}

}  // namespace
