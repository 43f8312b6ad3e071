// A waitable event with manual or automatic reset, and a wait on several events at once.
#pragma once
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

class WakeUp;
struct WaitItem;

class Event {
  public:
    enum Mode { kAuto, kManual };
    explicit Event(Mode mode = kAuto, bool initially = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until set; an auto-reset event is cleared by the wait that sees it.
    void Wait();
    // Returns false on timeout. A negative timeout waits forever.
    bool WaitFor(int timeoutMs);
    // Waits until one of the events is set; returns its index, or -1 on timeout.
    // Only the event that is reported is consumed when it resets automatically.
    static int WaitAny(Event* const* events, int count, int timeoutMs);
    // As WaitAny, and ends too when `item` (a socket or a device) is ready: returns `count`
    // then, with the item's flags filled in. While the caller waits, Set() signals `wake`, the
    // caller's own wake-up, so that an event set by another thread ends the wait at once. One
    // thread at a time may wait with a given wake-up; it is drained here.
    static int WaitAnyOr(Event* const* events, int count, WaitItem* item, WakeUp& wake,
                         int timeoutMs);

  private:
    struct Waiter;
    bool TryTakeLocked();
    static void Register(Event* const* events, int count, Waiter* waiter);
    static void Unregister(Event* const* events, int count, Waiter* waiter);
    // The index of the first set event, which it consumes when it resets automatically; -1.
    static int TakeFirst(Event* const* events, int count);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool signalled_;
    std::vector<Waiter*> waiters_;
};

}  // namespace platform
