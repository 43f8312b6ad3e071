#include "tools/devsim/line_pacer.h"

#include <algorithm>
#include <thread>

#include "platform/wait.h"

namespace devsim {

namespace {
// The last stretch before the last byte of a frame is waited out awake: a sleep overshoots by
// tens of microseconds, a tenth of a character at high rates, and the frame's end is what a
// client times.
constexpr auto kAwake = std::chrono::microseconds(80);
}  // namespace

LinePacer::LinePacer(const platform::SerialLine& line, double gapChars) {
    int bits = 1 + line.dataBits + (line.parity == platform::Parity::kNone ? 0 : 1) + line.stopBits;
    int baud = line.baud > 0 ? line.baud : 9600;
    // In nanoseconds: microseconds would make a 115200 baud line half a percent slow.
    charTime_ = std::chrono::nanoseconds(1000000000LL * bits / baud);
    gap_ = std::chrono::duration_cast<Clock::duration>(charTime_ * gapChars);
}

void LinePacer::Received(size_t count) {
    if (count == 0) return;
    Clock::time_point now = Clock::now();
    if (sending_) sending_ = false;
    if (!receiving_) {
        receiving_ = true;
        requestBytes_ = 0;
        requestStart_ = std::max(now, lineFree_ + gap_);
    }
    requestBytes_ += count;
}

size_t LinePacer::WaitDue(size_t count, const platform::WakeUp& stop) {
    if (!sending_) {
        sending_ = true;
        Clock::time_point requestEnd =
            receiving_ ? requestStart_ + charTime_ * static_cast<long>(requestBytes_)
                       : Clock::now();
        receiving_ = false;
        // A byte is there once its last bit is: the first one character after the start.
        nextDue_ = std::max(Clock::now(), requestEnd + gap_) + charTime_;
    }
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= nextDue_) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextDue_ - now);
        // Long waits watch for a stop; the last stretch sleeps to the microsecond.
        if (left.count() >= 2) {
            if (stop.WaitSignalled(static_cast<int>(left.count() - 1))) return 0;
        } else if (count > 1 || nextDue_ - now > kAwake) {
            std::this_thread::sleep_until(count > 1 ? nextDue_ : nextDue_ - kAwake);
        } else {
            std::this_thread::yield();
        }
    }
    Clock::time_point now = Clock::now();
    size_t due = 1 + static_cast<size_t>((now - nextDue_) / charTime_);
    return std::min(due, count);
}

void LinePacer::Sent(size_t count) {
    lineFree_ = nextDue_ + charTime_ * static_cast<long>(count) - charTime_;
    nextDue_ += charTime_ * static_cast<long>(count);
}

}  // namespace devsim
