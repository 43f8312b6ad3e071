/*
 * Wraps the standard clocks, sleep and yield for the rest of the program.
 */
#include "platform/tick.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

uint32_t TickMs() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count returns to 0 after about 49.7 days.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t TimeOfDaySeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

void SleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void YieldThread() {
    std::this_thread::yield();
}

}  // namespace platform
