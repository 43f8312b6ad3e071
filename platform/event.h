// A waitable event with manual or automatic reset, and a wait on several events at once.
#pragma once
#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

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

  private:
    struct Waiter;
    bool TryTakeLocked();

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool signalled_;
    std::vector<Waiter*> waiters_;
};

}  // namespace platform
