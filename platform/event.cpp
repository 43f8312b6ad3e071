/*
 * Implements events as a flag under a mutex, with two ways to wake waiting threads. A thread
 * waiting on a single event sleeps on that event's own condition variable, while a wait on several
 * puts one Waiter from its stack on every event's list. Set() raises the flag first and then wakes
 * both kinds. A wake-up is only a hint: the woken thread looks at the flags again under each
 * event's lock, and that look decides who consumes an auto-reset event.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>

#include "platform/wait.h"

namespace platform {

// A WaitAny caller registers one of these with every event it waits on, so that Set() can
// wake it without the caller holding all the events' locks at once.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    WakeUp* wake = nullptr;  // a waiter in WaitAnyOr is woken through its wake-up instead
};

Event::Event(Mode mode, bool initially) : manual_(mode == kManual), signalled_(initially) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_all();
    // Still under mutex_, which Unregister also needs, so a listed Waiter cannot leave its owner's
    // stack during this loop. Locks nest event first, then waiter; WaitAny therefore never holds
    // its waiter's mutex while it takes an event's.
    for (Waiter* w : waiters_) {
        if (w->wake) {
            w->wake->Signal();
            continue;
        }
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

// The caller holds mutex_. Of several threads woken by one Set() of an auto-reset event, the first
// here clears the flag and the others find it false.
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

void Event::Register(Event* const* events, int count, Waiter* waiter) {
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> lock(events[i]->mutex_);
        events[i]->waiters_.push_back(waiter);
    }
}

void Event::Unregister(Event* const* events, int count, Waiter* waiter) {
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> lock(events[i]->mutex_);
        auto& v = events[i]->waiters_;
        v.erase(std::remove(v.begin(), v.end(), waiter), v.end());
    }
}

// The lowest index wins: with events 1 and 2 both set it returns 1, and event 2 stays set for a
// later call.
int Event::TakeFirst(Event* const* events, int count) {
    for (int i = 0; i < count; ++i) {
        std::lock_guard<std::mutex> lock(events[i]->mutex_);
        if (events[i]->TryTakeLocked()) return i;
    }
    return -1;
}

int Event::WaitAny(Event* const* events, int count, int timeoutMs) {
    Waiter waiter;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Register(events, count, &waiter);
    int found = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> wl(waiter.mutex);
            // Cleared before the look, so a Set() that comes after the look leaves woken true and
            // the wait below returns at once.
            waiter.woken = false;
        }
        found = TakeFirst(events, count);
        if (found >= 0 || timeoutMs == 0) break;  // a look without a wait
        std::unique_lock<std::mutex> wl(waiter.mutex);
        if (timeoutMs < 0) {
            waiter.cv.wait(wl, [&] { return waiter.woken; });
        } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; })) {
            break;
        }
    }
    Unregister(events, count, &waiter);
    return found;
}

int Event::WaitAnyOr(Event* const* events, int count, WaitItem* item, WakeUp& wake, int timeoutMs) {
    Waiter waiter;
    waiter.wake = &wake;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Registered before the first look: a Set() after it signals the wake-up.
    Register(events, count, &waiter);
    int found = TakeFirst(events, count);
    while (found < 0) {
        int left = -1;
        if (timeoutMs >= 0) {
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Clamped at 0 because -1 means no limit here.
            left = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, rest.count()));
        }
        WaitItem items[2] = {*item, WaitItem::OnWake(wake)};
        if (platform::WaitAny(items, 2, left) <= 0) break;  // timed out
        // Drained before the look: a Set() after the drain signals again, whereas draining
        // afterwards could discard its signal.
        if (items[1].readable) wake.Drain();
        found = TakeFirst(events, count);
        // A set event takes precedence over a ready item, whose flags are then not copied back.
        if (found < 0 && (items[0].readable || items[0].writable || items[0].failed)) {
            *item = items[0];
            found = count;
        }
    }
    Unregister(events, count, &waiter);
    return found;
}

}  // namespace platform
