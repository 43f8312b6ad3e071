#include "fieldbus/internal/wait_reply.h"

#include <chrono>
#include <condition_variable>

#include "platform/tick.h"

namespace fieldbus {

namespace {

// One flag for the whole process: a reader thread of any handle may end the wait (0 ends it).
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

// Milliseconds from now until the deadline; 0 once it has passed.
int MsLeft(uint32_t deadline) {
    const int32_t left = static_cast<int32_t>(deadline - platform::TickMs());
    return left > 0 ? left : 0;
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

uint32_t ReplyDeadline(const LinkHandle* h) {
    return platform::TickMs() + 10u * h->replyTimeout;
}

MessageBuffer* WaitReply(LinkHandle* h, int centiseconds) {
    if (centiseconds <= 0) return TakeReply(h);
    return WaitReplyUntil(h, platform::TickMs() + 10u * static_cast<uint32_t>(centiseconds));
}

// The deadline is counted on the clock from the send, not in steps: time spent in the idle
// callback or on messages that were not the reply does not lengthen it.
MessageBuffer* WaitReplyUntil(LinkHandle* h, uint32_t deadline) {
    if (MessageBuffer* b = TakeReply(h)) return b;
    if (MsLeft(deadline) == 0) return nullptr;
    g_countdown.store(1);
    while (QueueEmpty(h) && g_countdown.load() != 0) {
        const int left = MsLeft(deadline);
        if (left == 0) break;
        if (!CallIdle(h)) {
            g_countdown.store(0);
            SetErrorText(h, "Application idle abort");
            break;
        }
        platform::YieldThread();
        // One step of at most 10 ms, cut short when a reply is queued or the wait is ended.
        std::unique_lock<std::mutex> lock(g_wakeMutex);
        g_wake.wait_for(lock, std::chrono::milliseconds(left < 10 ? left : 10),
                        [h] { return !QueueEmpty(h) || g_countdown.load() == 0; });
    }
    return TakeReply(h);
}

}  // namespace fieldbus
