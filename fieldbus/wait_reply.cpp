#include "fieldbus/wait_reply.h"

#include <chrono>
#include <condition_variable>

#include "platform/tick.h"

namespace fieldbus {

namespace {

// One countdown for the whole process: a reader thread of any handle may end the wait.
std::atomic<int> g_countdown{0};
std::mutex g_wakeMutex;
std::condition_variable g_wake;

bool QueueEmpty(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->rxQueue.Empty();
}

MessageBuffer* TakeReply(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->rxQueue.Take();
}

// Decrements the countdown unless it already is 0; returns whether it was above 0.
bool CountDown() {
    int c = g_countdown.load();
    while (c > 0 && !g_countdown.compare_exchange_weak(c, c - 1)) {
    }
    return c > 0;
}

}  // namespace

void EndWaitCountdown() {
    g_countdown.store(0);
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    g_wake.notify_all();
}

void QueueReply(LinkHandle* h, MessageBuffer* b) {
    {
        std::lock_guard<std::mutex> lock(h->lock);
        h->rxQueue.Append(b);
    }
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    g_wake.notify_all();
}

MessageBuffer* WaitReply(LinkHandle* h, int centiseconds) {
    if (MessageBuffer* b = TakeReply(h)) return b;
    if (centiseconds <= 0) return nullptr;
    g_countdown.store(centiseconds);
    while (QueueEmpty(h) && CountDown()) {
        if (!CallIdle(h)) {
            g_countdown.store(0);
            SetErrorText(h, "Application idle abort");
        }
        platform::YieldThread();
        // One step of at most 10 ms, cut short when a reply is queued or the wait is ended.
        std::unique_lock<std::mutex> lock(g_wakeMutex);
        g_wake.wait_for(lock, std::chrono::milliseconds(10),
                        [h] { return !QueueEmpty(h) || g_countdown.load() == 0; });
    }
    return TakeReply(h);
}

}  // namespace fieldbus
