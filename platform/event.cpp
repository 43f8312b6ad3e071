#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace platform {

// A WaitAny caller registers one of these with every event it waits on, so that Set() can
// wake it without the caller holding all the events' locks at once.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

Event::Event(Mode mode, bool initially) : manual_(mode == kManual), signalled_(initially) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
    for (Waiter* w : waiters_) {
        std::lock_guard<std::mutex> wl(w->mutex);
        w->woken = true;
        w->cv.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

bool Event::TryTakeLocked() {
    if (!signalled_) return false;
    if (!manual_) signalled_ = false;
    return true;
}

void Event::Wait() {
    WaitFor(-1);
}

bool Event::WaitFor(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeoutMs < 0) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return signalled_; })) {
        return false;
    }
    return TryTakeLocked();
}

int Event::WaitAny(Event* const* events, int count, int timeoutMs) {
    Waiter waiter;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> lock(events[i]->mutex_);
        events[i]->waiters_.push_back(&waiter);
    }
    int found = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> wl(waiter.mutex);
            waiter.woken = false;
        }
        for (int i = 0; i < count && found < 0; ++i) {
            std::lock_guard<std::mutex> lock(events[i]->mutex_);
            if (events[i]->TryTakeLocked()) found = i;
        }
        if (found >= 0 || timeoutMs == 0) break;  // a look without a wait
        std::unique_lock<std::mutex> wl(waiter.mutex);
        if (timeoutMs < 0) {
            waiter.cv.wait(wl, [&] { return waiter.woken; });
        } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; })) {
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> lock(events[i]->mutex_);
        auto& v = events[i]->waiters_;
        v.erase(std::remove(v.begin(), v.end(), &waiter), v.end());
    }
    return found;
}

}  // namespace platform
