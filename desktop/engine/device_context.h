// What a device window shares with its polling thread: the display range and route, the
// register cache with its fresh flags, the status text, and the queues of read and write jobs.
//
// Everything here is guarded by `lock` unless a field says otherwise. Lock order: the context
// lock before any lock of the connection; the polling thread never waits for a request while it
// holds the context lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "desktop/engine/plc_connection.h"
#include "platform/event.h"

namespace engine {

// Register kinds of the display read and of jobs.
enum RegisterKind : int32_t {
    kKindCoils = 0,           // 0x
    kKindInputs = 1,          // 1x
    kKindInputRegisters = 2,  // 3x
    kKindHolding = 3,         // 4x
    kKindFileRecords = 4,     // 6x, addressed by file and record
};

constexpr int32_t kCacheEntries = 65536;
constexpr int32_t kStatusTextSize = 16384;

// Called on the polling thread when a job has finished.
using JobCallback = void (*)(intptr_t user, intptr_t argument, int32_t result);

// One read or write job. The submitter fills it with started = false and busy = true, pushes it
// with submitRead() or submitWrite(), and leaves it alone until busy reads false; then result
// and (for reads) data are final. Write jobs with freeWhenDone belong to the thread once pushed.
struct RegisterRequest {
    int32_t kind = kKindHolding;
    int32_t first = 0;  // 0-based address (record number for 6x)
    int32_t file = 0;   // 6x file number
    RouteEntry route[kRouteEntries] = {-1};
    int32_t count = 0;
    bool freeWhenDone = false;
    bool started = false;  // set by the thread when it first takes the job
    int32_t remaining = 0;
    int32_t done = 0;
    bool multiple = false;  // write with the multi-item function (15, 16)
    std::atomic<bool> busy{false};
    int32_t result = 0;
    JobCallback callback = nullptr;
    intptr_t user = 0;
    intptr_t argument = 0;
    // Item i belongs to address first + i: one word per register, one byte (1 or 0) per coil.
    union {
        uint16_t words[kCacheEntries];
        uint8_t bits[2 * kCacheEntries];
    } data = {};
};

struct DeviceContext {
    std::mutex lock;
    bool stop = false;  // set by requestStop(); the thread then ends and frees the context

    PLCConnection* connection = nullptr;  // set before the thread starts
    // Called by the thread at its end to give the connection back (to the pool that made it).
    std::function<void(PLCConnection*)> releaseConnection;
    // The script console's state, closed by the thread at its end when it is set.
    std::function<void()> closeScriptState;

    int32_t lastError = 0;
    char statusText[kStatusTextSize] = {};
    char title[kStatusTextSize] = {};

    // The display read.
    bool polling = false;
    bool oneShot = false;  // always false
    int32_t kind = kKindHolding;
    int32_t readCount = 0;    // items per display read; 0: the visible rows
    int32_t visibleRows = 0;  // the count when readCount is 0
    // Registers after those counts that the display read takes too: values that span several
    // registers show on the last rows as well. 0 unless the editor shows such a column.
    int32_t spanRegisters = 0;
    int32_t file = 0;
    int32_t first = 0;
    RouteEntry route[kRouteEntries] = {-1};
    int32_t timeout = 1000;  // milliseconds per request, at least 100
    // Milliseconds between the start of one cycle and the next while polling (0: back to
    // back). With polling off the thread sleeps until a job or stop wakes it.
    int32_t readInterval = 100;

    int32_t errorCounter = 0;
    int32_t countdown = 0;
    bool noMultiWrites = false;
    bool noSingleWrites = false;
    // Whether a write of `count` registers goes as one multi-register request rather than as
    // single writes, as the two flags above allow.
    bool multipleWrite(int32_t count) const {
        return (count == 1 && noSingleWrites) || (count > 1 && !noMultiWrites);
    }

    // The cache. Written by the polling thread under the lock, so readers hold it too.
    uint16_t registers[kCacheEntries] = {};
    uint8_t coils[kCacheEntries] = {};
    uint8_t fresh[kCacheEntries] = {};
    // Counts the display reads that reached the cache, so that a reader of the cache (the trend
    // plot) takes one sample per read instead of guessing the cycle.
    uint32_t displayReads = 0;

    std::deque<RegisterRequest*> writeQueue;
    std::deque<RegisterRequest*> readQueue;

    // Wakes the polling thread between cycles (a job queued, stop, display changed).
    platform::Event wake{platform::Event::kAuto};
};

// Makes a zero-filled context with its status text empty; the thread frees it.
DeviceContext* newDeviceContext();

// Pushes a job at the back of its queue under the lock and wakes the thread. The job must have
// busy set and started clear.
void submitRead(DeviceContext* context, RegisterRequest* job);
void submitWrite(DeviceContext* context, RegisterRequest* job);

// Sets the stop flag and wakes the thread; the context must not be touched afterwards.
void requestStop(DeviceContext* context);

// Wakes the thread at once (after the display range, route or polling flag changed).
void wakePoller(DeviceContext* context);

}  // namespace engine
