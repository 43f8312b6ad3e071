// Millisecond clock and sleeping.
#pragma once
#include <cstdint>

namespace platform {

// Milliseconds from a steady clock; wraps like a 32-bit tick counter.
uint32_t TickMs();
// Milliseconds of the time of day (for seeds such as the Modbus TCP transaction counter).
uint32_t TimeOfDaySeconds();
void SleepMs(int ms);
void YieldThread();

}  // namespace platform
