/*
 * Checks how events are consumed and how a wait on several reports its result, with zero timeouts
 * to look at a state without blocking.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/event.h"
#include "platform/tick.h"

using platform::Event;

TEST(Event, AutoResetIsConsumedByOneWaitManualStays) {
    Event autoEv(Event::kAuto), manual(Event::kManual);
    autoEv.Set();
    manual.Set();
    EXPECT_TRUE(autoEv.WaitFor(0));
    EXPECT_FALSE(autoEv.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    manual.Reset();
    EXPECT_FALSE(manual.WaitFor(0));
}

// The result is the index in the array, so b gives 1; -1 means the time ran out.
TEST(Event, WaitAnyReportsTheEventSetFromAnotherThread) {
    Event a, b;
    Event* both[] = {&a, &b};
    std::thread t([&] {
        platform::SleepMs(20);
        b.Set();
    });
    EXPECT_EQ(Event::WaitAny(both, 2, 2000), 1);
    t.join();
    EXPECT_FALSE(b.IsSet());  // auto reset consumed by the wait
    EXPECT_EQ(Event::WaitAny(both, 2, 20), -1);
}
