#include <gtest/gtest.h>

#include <thread>

#include "platform/event.h"
#include "platform/tick.h"
#include "platform/wait.h"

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

// Waiting beside a socket or device (here a wake-up stands for it): an event set from another
// thread ends the wait, the item's being ready is reported as the index past the events, and
// with neither the wait times out.
TEST(Event, WaitAnyOrEndsForAnEventSetElsewhereOrForTheItem) {
    Event a, b;
    Event* both[] = {&a, &b};
    platform::WakeUp own, device;
    ASSERT_TRUE(own.ok() && device.ok());
    platform::WaitItem item = platform::WaitItem::OnWake(device);
    std::thread t([&] {
        platform::SleepMs(20);
        b.Set();
    });
    EXPECT_EQ(Event::WaitAnyOr(both, 2, &item, own, 2000), 1);
    t.join();
    EXPECT_FALSE(b.IsSet());  // auto reset consumed by the wait
    device.Signal();
    item = platform::WaitItem::OnWake(device);
    EXPECT_EQ(Event::WaitAnyOr(both, 2, &item, own, 2000), 2);
    EXPECT_TRUE(item.readable);
    device.Drain();
    item = platform::WaitItem::OnWake(device);
    EXPECT_EQ(Event::WaitAnyOr(both, 2, &item, own, 20), -1);
    a.Set();
    EXPECT_EQ(Event::WaitAnyOr(both, 2, &item, own, 2000), 0);
}
