// One connection shared by several polling threads while replies, late replies and timeouts
// race on the stream thread. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/status_codes.h"
#include "loopback_server.h"

using namespace engine;
using enginetest::LoopbackServer;

TEST(SharedConnection, ThreadsRacingRepliesAndTimeoutsAllFinish) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(4);

    constexpr int kThreads = 4;
    constexpr int kPerThread = 60;
    std::atomic<int> answered{0}, timedOut{0}, wrong{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The counters and the link
        // are captured by reference, which holds because the threads are joined before the test
        // leaves its scope.
        threads.emplace_back([&, t] {
            platform::Event ev(platform::Event::kManual);
            for (int i = 0; i < kPerThread; ++i) {
                // Unit 1 answers (a generous deadline: it must finish with its data), unit 2
                // never answers (must time out), unit 3 answers late (either outcome).
                const int unit = i % 5 == 4 ? 2 : (i % 7 == 6 ? 3 : 1);
                // Of a thread's 60 rounds, 12 go to unit 2, 7 to unit 3 (i = 34 fits both patterns
                // and goes to unit 2) and 41 to unit 1.
                const int32_t timeout = unit == 1 ? 10000 : 60;
                RouteEntry route[kRouteEntries] = {unit, -1};
                // The start address differs for every request, for example 2007 for t = 2 and i =
                // 7. The expected registers hold their own address, so a reply given to another
                // request is seen in the values.
                const int first = t * 1000 + i;
                uint16_t values[3] = {0, 0, 0};
                int32_t count, status = -1;
                if (i % 2 == 0) {
                    RequestHandle n =
                        link.readHoldingRegisters(timeout, route, 3, first, values, kSynchronous);
                    // The synchronous form returns the count or the negated status; this splits it
                    // into the same pair that collect() yields, so that both forms share the
                    // checks below.
                    count = n >= 0 ? static_cast<int32_t>(n) : -1;
                    status = n >= 0 ? 0 : static_cast<int32_t>(-n);
                } else {
                    // The event stays signalled from the thread's previous request and would
                    // otherwise end the next wait at once.
                    ev.Reset();
                    RequestHandle h =
                        link.readHoldingRegisters(timeout, route, 3, first, values, &ev);
                    if (h < kFirstRequestHandle) {
                        ++refused;
                        continue;
                    }
                    ev.Wait();
                    count = link.collect(h, &status, nullptr);
                }
                const bool good = status == kStatusOk && count == 3 && values[0] == first &&
                                  values[2] == first + 2;
                const bool late = status == kStatusTimedOut;
                if (good && unit != 2)
                    ++answered;
                else if (late && unit != 1)
                    ++timedOut;
                else
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(answered + timedOut, kThreads * kPerThread);
    // At least 4 * (60 / 5) = 48; late replies from unit 3 may add to it, so this is a lower
    // bound.
    EXPECT_GE(timedOut.load(), kThreads * (kPerThread / 5));  // every unanswered one

    // Every record is back in the pool.
    platform::Event ev(platform::Event::kManual);
    uint16_t v;
    RouteEntry silent[kRouteEntries] = {2, -1};
    // The long deadline and the silent unit keep these requests outstanding together, so a record
    // lost in the race above would show as a refused request.
    for (int i = 0; i < 16; ++i)
        EXPECT_GE(link.readHoldingRegisters(60000, silent, 1, 0, &v, &ev), kFirstRequestHandle);
}
