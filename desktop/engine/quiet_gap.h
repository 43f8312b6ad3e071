// After a timeout on a serial line the device may still be sending the late reply. The next
// request waits until the line has been quiet for a frame gap, and bytes arriving meanwhile are
// dropped (each restarts the gap), so that no part of a late reply mixes with the next one.
#pragma once
#include <atomic>
#include <cstdint>

namespace engine {

class QuietGap {
  public:
    // Three and a half characters of 11 bits at the line's speed, but at least kMinimumMs:
    // USB adapters and pseudo-terminals deliver one frame in bursts a few milliseconds apart.
    explicit QuietGap(int32_t baud);

    static constexpr int32_t kMinimumMs = 20;

    // A request timed out: hold the line until it has been quiet for the gap.
    void start();
    // Bytes arrived. True when they fall inside the gap and are to be dropped.
    bool swallow();
    // True while the line is held; releases it once the gap has passed.
    bool holding();
    int32_t gapMs() const { return gapMs_; }

  private:
    const int32_t gapMs_;
    std::atomic<bool> active_{false};
    std::atomic<uint32_t> quietSince_{0};
};

}  // namespace engine
