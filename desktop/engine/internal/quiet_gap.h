// After a request timed out on a serial line its reply may still come, and nothing in an RTU or
// ASCII frame tells it from the reply to the next request of the same shape. So the line is
// held until the late reply has come and gone (bytes since the timed-out request went out, then
// a frame gap of quiet) or until twice the reply timeout has passed since the timed-out request
// went out, whichever is first, and the bytes meanwhile are dropped. The request next in line has
// its own reply timeout running while it waits (ModBusBase), and ends unsent when that runs out
// first: a dead device still reports one timeout per reply timeout. Only a reply more than twice
// the reply timeout late can still meet another request.
#pragma once
#include <atomic>
#include <cstdint>

namespace engine {

class QuietGap {
  public:
    // The gap is three and a half characters of 11 bits at the line's speed, but at least
    // kMinimumMs: USB adapters and pseudo-terminals deliver one frame in bursts a few
    // milliseconds apart.
    explicit QuietGap(int32_t baud);

    static constexpr int32_t kMinimumMs = 20;
    // The gap in milliseconds at a baud rate.
    static int32_t gapMsFor(int32_t baud);

    // A request sent at `sentAt` timed out now: hold the line as above; `guardEnd` is the tick
    // at which twice its timeout has passed since it went out.
    void start(uint32_t sentAt, uint32_t guardEnd);
    // Hold for a frame gap of quiet only, for a caller that tells the late reply from other
    // traffic on the line itself (the Sy/Max link's acknowledgements share it).
    void startQuiet();
    // Bytes arrived (called for all of them). True when they fall inside the hold and are to be
    // dropped.
    bool swallow();
    // True while the line is held; releases it once the rule above allows.
    bool holding();

  private:
    const int32_t gapMs_;
    std::atomic<bool> active_{false};
    std::atomic<bool> heardSince_{false};  // bytes arrived since the timed-out request went out
    std::atomic<uint32_t> lastHeard_{0};
    std::atomic<uint32_t> quietSince_{0};
    std::atomic<uint32_t> guardEnd_{0};
};

}  // namespace engine
