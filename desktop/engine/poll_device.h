// The polling thread of a device window: the only caller of the connection's read and write
// operations for that window. Each cycle reads the display range into the cache, then runs
// every queued read job, then every queued write job.
#pragma once
#include <thread>

#include "desktop/engine/device_context.h"

namespace engine {

// Status text shown while no failure is.
inline constexpr const char* kRunningNormally = "Running Normally";
// Cycles a display-read failure stays shown.
constexpr int32_t kFailureCycles = 16;
// Items per request of a read: the Modbus limits with room to spare.
constexpr int32_t kReadChunk = 100;
constexpr int32_t kFileReadChunk = 50;

// The thread body. Runs until requestStop(); then closes the script state, deletes the jobs
// still queued and releases the connection (releaseConnection) before it deletes the context.
void pollDevice(DeviceContext* context);

// Starts pollDevice on a new thread. The thread may be joined or detached; it never touches
// the context after deleting it.
std::thread startPolling(DeviceContext* context);

}  // namespace engine
