// The tap hands frames to every attached listener and to none once it is detached, also while
// another thread is publishing.
#include "traffic/frame_tap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace traffic {
namespace {

struct Counter : FrameListener {
    std::atomic<int> frames{0};
    std::atomic<bool> gone{false};
    void onFrame(const FrameRecord&) override {
        EXPECT_FALSE(gone.load()) << "called after detach";
        ++frames;
    }
};

TEST(FrameTap, ListenersComeAndGo) {
    FrameTap tap;
    EXPECT_FALSE(tap.listening());
    Counter a, b;
    tap.attach(&a);
    tap.attach(&a);  // once only
    EXPECT_TRUE(tap.listening());
    tap.publish(FrameRecord{});
    tap.attach(&b);
    tap.publish(FrameRecord{});
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(b.frames, 1);
    tap.detach(&a);
    EXPECT_TRUE(tap.listening());
    tap.publish(FrameRecord{});
    EXPECT_EQ(a.frames, 2);
    EXPECT_EQ(b.frames, 2);
    tap.detach(&b);
    EXPECT_FALSE(tap.listening());
}

// A listener that stays inside its first frame for a while: a detach meanwhile must wait for
// it to come out, so the listener never sees itself detached while it is still being called.
struct SlowListener : FrameListener {
    std::atomic<bool> inside{false};
    std::atomic<bool> detached{false};
    std::atomic<int> frames{0};
    std::atomic<bool> sawDetachInside{false};
    void onFrame(const FrameRecord&) override {
        if (frames++ > 0) return;
        inside = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < until && !detached)
            std::this_thread::yield();
        if (detached) sawDetachInside = true;
    }
};

TEST(FrameTap, DetachWaitsForAPublishUnderWay) {
    FrameTap tap;
    SlowListener l;
    tap.attach(&l);
    std::thread publisher([&] { tap.publish(FrameRecord{}); });
    for (int i = 0; i < 1000000 && !l.inside; ++i)
        std::this_thread::yield();
    ASSERT_TRUE(l.inside);
    tap.detach(&l);
    l.detached = true;
    publisher.join();
    EXPECT_FALSE(l.sawDetachInside);
    tap.publish(FrameRecord{});
    EXPECT_EQ(l.frames, 1);
}

}  // namespace
}  // namespace traffic
