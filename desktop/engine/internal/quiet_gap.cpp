#include "desktop/engine/internal/quiet_gap.h"

#include "platform/tick.h"

namespace engine {

int32_t QuietGap::gapMsFor(int32_t baud) {
    int32_t ms = baud > 0 ? (35 * 11 * 1000 / 10 + baud - 1) / baud : kMinimumMs;
    return ms < kMinimumMs ? kMinimumMs : ms;
}

QuietGap::QuietGap(int32_t baud) : gapMs_(gapMsFor(baud)) {}

void QuietGap::start(uint32_t sentAt, uint32_t guardEnd) {
    quietSince_ = platform::TickMs();
    guardEnd_ = guardEnd;
    heardSince_ = static_cast<int32_t>(lastHeard_.load() - sentAt) > 0;
    active_ = true;
}

void QuietGap::startQuiet() {
    const uint32_t now = platform::TickMs();
    start(now, now);
}

bool QuietGap::swallow() {
    const uint32_t now = platform::TickMs();
    lastHeard_ = now;
    if (!active_) return false;
    quietSince_ = now;
    heardSince_ = true;
    return true;
}

bool QuietGap::holding() {
    if (!active_) return false;
    const uint32_t now = platform::TickMs();
    if (static_cast<int32_t>(now - quietSince_.load()) < gapMs_) return true;
    if (!heardSince_ && static_cast<int32_t>(now - guardEnd_.load()) < 0) return true;
    active_ = false;
    return false;
}

}  // namespace engine
