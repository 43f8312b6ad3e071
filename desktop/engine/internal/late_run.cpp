#include "desktop/engine/internal/late_run.h"

#include <cstring>

#include "platform/tick.h"

namespace engine {

void LateRun::add(WireTap& tap, const uint8_t* bytes, int32_t length) {
    if (!tap.active()) return;
    lastMs_ = platform::TickMs();
    while (length > 0) {
        if (length_ == kMaxRun) flush(tap);
        const int32_t n = length < kMaxRun - length_ ? length : kMaxRun - length_;
        std::memcpy(run_ + length_, bytes, static_cast<size_t>(n));
        length_ += n;
        bytes += n;
        length -= n;
    }
}

void LateRun::flushIfQuiet(WireTap& tap) {
    if (length_ > 0 && static_cast<int32_t>(platform::TickMs() - lastMs_) >= kQuietMs) flush(tap);
}

void LateRun::flush(WireTap& tap) {
    tap.dropped(run_, length_, traffic::DropReason::kLateReply);
    length_ = 0;
}

}  // namespace engine
