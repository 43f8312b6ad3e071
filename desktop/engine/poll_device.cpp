#include "desktop/engine/poll_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "desktop/engine/status_codes.h"
#include "platform/tick.h"

namespace engine {

namespace {

// Requests a display read keeps in flight at once: connections that carry several (Modbus TCP,
// up to eight) then fill their pipeline; a connection that carries one sends the next as soon
// as a reply is in, without waiting for this thread.
constexpr int kDisplaySlots = 8;

bool sameRoute(const RouteEntry* a, const RouteEntry* b) {
    for (int i = 0; i < kRouteEntries; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == -1) return true;
    }
    return true;
}

int32_t chunkFor(int32_t kind) {
    return kind == kKindFileRecords ? kFileReadChunk : kReadChunk;
}

bool isCoilKind(int32_t kind) {
    return kind == kKindCoils || kind == kKindInputs;
}

// Starts a read of `n` items for the kind: bits for the coil kinds, words for the others
// (any unknown kind reads input registers).
RequestHandle startRead(PLCConnection& c, int32_t kind, int32_t timeout, const RouteEntry* route,
                        int32_t file, int32_t n, int32_t first, uint16_t* words, uint8_t* bits,
                        EventHandle event) {
    switch (kind) {
        case kKindCoils:
            return c.readCoils(timeout, route, n, first, bits, event);
        case kKindInputs:
            return c.readInputs(timeout, route, n, first, bits, event);
        case kKindHolding:
            return c.readHoldingRegisters(timeout, route, n, first, words, event);
        case kKindFileRecords:
            return c.readFileRecords(timeout, route, file, n, first, words, event);
        default:
            return c.readInputRegisters(timeout, route, n, first, words, event);
    }
}

// How often a wait for a request looks at the stop flag once the wake event has been set for
// another reason (it is kept for the next cycle).
constexpr int kStopLookMs = 50;

// Whether the poller was told to stop.
bool stopAsked(DeviceContext* context) {
    std::lock_guard<std::mutex> guard(context->lock);
    return context->stop;
}

// Waits for a started request and takes its result: the item count, with the status and route
// through the pointers. A refusal (no request queued) is its own status with no items. With
// `mayCancel`, a stop asked meanwhile withdraws the request where the connection can (a native
// Sy/Max read waits for the link's retries, seconds on a silent line): `*cancelled` is then
// set and nothing is delivered.
int32_t finishRequest(DeviceContext* context, RequestHandle handle, platform::Event& event,
                      int32_t* status, RouteEntry* route, bool mayCancel, bool* cancelled) {
    PLCConnection& c = *context->connection;
    if (handle < kFirstRequestHandle) {
        *status = static_cast<int32_t>(handle);
        return 0;
    }
    // The request's own deadline (or its link's retries) ends the wait.
    platform::Event* both[2] = {&event, &context->wake};
    platform::Event* const own = &event;
    while (mayCancel && !event.IsSet()) {
        if (c.waitAny(both, 2, -1) == 0) break;
        if (stopAsked(context)) {
            if (c.cancel(handle)) {
                // The other reads still in flight are withdrawn as promptly.
                context->wake.Set();
                *cancelled = true;
                *status = kStatusGeneralFault;
                return 0;
            }
            break;
        }
        // Woken for another reason: the wake-up stays for the next cycle, and the stop flag is
        // looked at now and then.
        context->wake.Set();
        if (c.waitAny(&own, 1, kStopLookMs) == 0) break;
    }
    c.waitAny(&own, 1, -1);
    int32_t count = c.collect(handle, status, route);
    if (count < 0) {
        // The event was set for a request that is still unfinished: cannot happen with a
        // connection that keeps its rules, but never counts as data.
        if (*status == kStatusOk) *status = kStatusGeneralFault;
        return 0;
    }
    return count;
}

struct Poller {
    explicit Poller(DeviceContext* c) : context(c) {}

    DeviceContext* const context;
    PLCConnection& connection() { return *context->connection; }

    // The display read lands here first and reaches the cache under the lock, only when the
    // range it was read for is still the one shown.
    uint16_t words[kCacheEntries] = {};
    uint8_t bits[kCacheEntries] = {};
    struct Delivered {
        int32_t offset, count;
    };
    std::vector<Delivered> delivered;  // chunks of the display read that came back
    bool stopped = false;              // a read was withdrawn for a stop
    // This thread receives its replies itself (PLCConnection::beginReading): from a display
    // read that chose to until it waits for anything but replies.
    bool reading = false;
    void endReading() {
        if (reading) connection().endReading();
        reading = false;
    }
    platform::Event events[kDisplaySlots] = {
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual),
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual),
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual),
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual)};

    void run();
    bool cycle();
    void displayRead();
    void readJobs();
    void writeJobs();
    void finishJob(RegisterRequest* job, int32_t status, bool freeIt);
    void showFailure(int32_t status);
    void teardown();
};

// A failed job's text gets the same countdown as a display-read failure, so later successes
// bring "Running Normally" back; without display reads the next successful job does.
void Poller::showFailure(int32_t status) {
    context->lastError = status;
    std::snprintf(context->statusText, sizeof context->statusText, "%s",
                  connection().statusText(status));
    context->countdown = kFailureCycles;
}

void Poller::displayRead() {
    int32_t kind, file, first, n, timeout, interval;
    RouteEntry route[kRouteEntries];
    {
        std::lock_guard<std::mutex> guard(context->lock);
        if (!context->polling) return;
        kind = context->kind;
        file = context->file;
        first = std::clamp(context->first, 0, kCacheEntries - 1);
        n = context->readCount > 0 ? context->readCount : context->visibleRows;
        if (n > 0) n += std::max(context->spanRegisters, 0);
        timeout = context->timeout;
        interval = context->readInterval;
        std::memcpy(route, context->route, sizeof route);
    }
    // The cache has kCacheEntries entries: a count reaching past the last one is cut there.
    n = std::clamp(n, 0, kCacheEntries - first);
    if (n == 0) return;  // nothing shown, nothing to read
    const int32_t chunk = chunkFor(kind);
    // Receiving its own replies saves this thread a wake-up per reply. The connection lends its
    // input for each wait through waitAny() anyway; asking for it for the whole read spares the
    // lending per wait and receives for the other windows on the connection too: worth it for a
    // read of several requests, or when cycles follow each other without a pause (the loan is
    // then kept).
    if (!reading && (n > chunk || interval == 0)) reading = connection().beginReading();

    // Chunks of the Modbus-safe size, a few in flight at once, taken in the order sent; a slot
    // that frees is refilled at once, so a pipelining connection never runs dry mid-read.
    struct Slot {
        RequestHandle handle = 0;
        int32_t offset = 0;
        int32_t n = 0;
    } slots[kDisplaySlots];
    int32_t next = 0;
    int32_t failure = kStatusOk;
    RouteEntry back[kRouteEntries];
    delivered.clear();
    // Slots in the order their requests went out, and the free ones.
    int order[kDisplaySlots];
    int head = 0, active = 0;
    int freeSlots[kDisplaySlots];
    int freeCount = 0;
    for (int s = kDisplaySlots - 1; s >= 0; --s)
        freeSlots[freeCount++] = s;
    auto fillSlots = [&] {
        while (freeCount > 0 && next < n && failure == kStatusOk) {
            const int s = freeSlots[freeCount - 1];
            Slot& slot = slots[s];
            slot.offset = next;
            slot.n = std::min(chunk, n - next);
            events[s].Reset();
            slot.handle =
                startRead(connection(), kind, timeout, route, file, slot.n, first + slot.offset,
                          words + slot.offset, bits + slot.offset, &events[s]);
            // Other windows on the same connection hold records too: with reads of its own in
            // flight, this one waits for them rather than failing for want of a record.
            if (slot.handle == kStatusQueueFull && active > 0) return;
            next += slot.n;
            --freeCount;
            order[(head + active) % kDisplaySlots] = s;
            ++active;
        }
    };
    // The reads made together leave together: one write instead of one per request.
    auto fill = [&] {
        if (freeCount < 2) return fillSlots();
        connection().holdSends(true);
        fillSlots();
        connection().holdSends(false);
    };
    fill();
    while (active > 0) {
        const int s = order[head];
        // With more than two out, the thread sleeps until half of them are back and then takes
        // them in one go: a wake-up per request would cost more than the request, and the half
        // still out keeps the connection busy meanwhile. With nothing left to send, it sleeps
        // until the last is back.
        if (active > 2 && !events[s].IsSet()) {
            const int ahead = next >= n || failure != kStatusOk ? active - 1 : active / 2;
            const int target = order[(head + ahead) % kDisplaySlots];
            platform::Event* either[2] = {&events[target], &context->wake};
            // A wake-up (a job, a stop) is left for the wait below, which looks at the stop.
            if (connection().waitAny(either, 2, -1) == 1) context->wake.Set();
        }
        head = (head + 1) % kDisplaySlots;
        --active;
        int32_t status = kStatusGeneralFault;
        int32_t count =
            finishRequest(context, slots[s].handle, events[s], &status, back, true, &stopped);
        if (status != kStatusOk) {
            if (failure == kStatusOk) failure = status;
        } else {
            delivered.push_back({slots[s].offset, std::min(count, slots[s].n)});
        }
        freeSlots[freeCount++] = s;
        // Replies already in are taken first; the freed slots are then refilled together.
        if (active == 0 || !events[order[head]].IsSet()) fill();
    }

    if (stopped) return;  // the window is gone: nothing to show
    std::lock_guard<std::mutex> guard(context->lock);
    if (failure != kStatusOk) {
        std::snprintf(context->statusText, sizeof context->statusText, "#%i %s (%i)",
                      context->errorCounter, connection().statusText(failure), failure);
        ++context->errorCounter;
        context->lastError = failure;
        context->countdown = kFailureCycles;
        std::memset(context->fresh, 0, sizeof context->fresh);
        return;
    }
    // The route that collect handed back must still be the one shown. Values read for a route,
    // kind or file no longer shown belong to something else: they are neither stored nor
    // marked fresh.
    if (!sameRoute(context->route, back) || context->kind != kind ||
        (kind == kKindFileRecords && context->file != file))
        return;
    for (const Delivered& d : delivered) {
        const int32_t at = first + d.offset;
        if (isCoilKind(kind))
            std::memcpy(context->coils + at, bits + d.offset, static_cast<size_t>(d.count));
        else
            std::memcpy(context->registers + at, words + d.offset,
                        2 * static_cast<size_t>(d.count));
        std::memset(context->fresh + at, 1, static_cast<size_t>(d.count));
    }
    ++context->displayReads;
}

// Reports a finished job. The callback's arguments are taken first: once busy is clear the
// owner may free the job.
void Poller::finishJob(RegisterRequest* job, int32_t status, bool freeIt) {
    JobCallback callback = job->callback;
    intptr_t user = job->user, argument = job->argument;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        if (status != kStatusOk) {
            showFailure(status);
        } else if (!context->polling && context->countdown > 0) {
            context->countdown = 0;
            std::snprintf(context->statusText, sizeof context->statusText, "%s", kRunningNormally);
        }
        job->result = status;
        job->busy.store(false, std::memory_order_release);
    }
    if (callback) callback(user, argument, status);
    if (freeIt) delete job;
}

// A job whose items do not fit the 16-bit address space or its data area is refused whole:
// no request would address what the caller meant.
bool jobInRange(const RegisterRequest* job) {
    return job->count >= 1 && job->first >= 0 && job->count <= kCacheEntries - job->first;
}

void Poller::readJobs() {
    platform::Event& event = events[0];
    for (;;) {
        RegisterRequest* job;
        int32_t timeout;
        {
            std::lock_guard<std::mutex> guard(context->lock);
            if (context->readQueue.empty() || context->stop) return;
            job = context->readQueue.front();
            context->readQueue.pop_front();
            timeout = context->timeout;
        }
        if (!job->started) {
            job->remaining = job->count;
            job->done = 0;
            job->started = true;
        }
        if (!jobInRange(job) || job->kind < kKindCoils || job->kind > kKindFileRecords) {
            finishJob(job, kStatusOverRange, false);
            continue;
        }
        const int32_t n = std::min(job->remaining, chunkFor(job->kind));
        event.Reset();
        RequestHandle h = startRead(connection(), job->kind, timeout, job->route, job->file, n,
                                    job->first + job->done, job->data.words + job->done,
                                    job->data.bits + job->done, &event);
        int32_t status = kStatusGeneralFault;
        int32_t count = finishRequest(context, h, event, &status, nullptr, true, &stopped);
        if (status == kStatusOk && count == 0) {
            // A device that answers with no items would keep the job going round for ever.
            status = kStatusInvalidReply;
        }
        if (status == kStatusOk) {
            count = std::min(count, n);
            job->remaining -= count;
            job->done += count;
            if (job->remaining > 0) {
                std::lock_guard<std::mutex> guard(context->lock);
                context->readQueue.push_back(job);
                continue;
            }
        }
        finishJob(job, status, false);
    }
}

void Poller::writeJobs() {
    platform::Event& event = events[0];
    for (;;) {
        RegisterRequest* job;
        int32_t timeout;
        {
            std::lock_guard<std::mutex> guard(context->lock);
            if (context->writeQueue.empty()) return;
            job = context->writeQueue.front();
            context->writeQueue.pop_front();
            timeout = context->timeout;
        }
        if (!job->started) {
            job->remaining = job->count;
            job->done = 0;
            job->started = true;
        }
        const bool freeIt = job->freeWhenDone;
        if (!jobInRange(job)) {
            finishJob(job, kStatusOverRange, freeIt);
            continue;
        }
        const int32_t at = job->first + job->done;
        const int32_t remaining = job->remaining;
        int32_t asked = remaining;  // items this request carries
        event.Reset();
        RequestHandle h;
        PLCConnection& c = connection();
        switch (job->kind) {
            case kKindCoils:
                if (job->multiple) {
                    h = c.writeCoils(timeout, job->route, remaining, at, job->data.bits + job->done,
                                     &event);
                } else {
                    asked = 1;
                    h = c.writeCoil(timeout, job->route, at, job->data.bits[job->done], &event);
                }
                break;
            case kKindHolding:
                if (job->multiple) {
                    h = c.writeRegisters(timeout, job->route, remaining, at,
                                         job->data.words + job->done, &event);
                } else {
                    asked = 1;
                    h = c.writeRegister(timeout, job->route, at, job->data.words[job->done],
                                        &event);
                }
                break;
            case kKindInputRegisters:
                h = c.writeFileRecords(timeout, job->route, 0, remaining, at,
                                       job->data.words + job->done, &event, 3);
                break;
            case kKindFileRecords:
                h = c.writeFileRecords(timeout, job->route, job->file, remaining, at,
                                       job->data.words + job->done, &event, 6);
                break;
            default:
                // Inputs cannot be written: the job ends with a status instead of vanishing,
                // so that its owner is not left waiting.
                finishJob(job, kStatusOverRange, freeIt);
                continue;
        }
        int32_t status = kStatusGeneralFault;
        // A write is not withdrawn: the device may have carried it out already.
        int32_t count = finishRequest(context, h, event, &status, nullptr, false, &stopped);
        // Done only as far as the device confirmed it, and never more than was sent.
        if (status == kStatusOk && count == 0) status = kStatusInvalidReply;
        if (status == kStatusOk) {
            count = std::min(count, asked);
            job->remaining -= count;
            job->done += count;
            if (job->remaining > 0) {
                std::lock_guard<std::mutex> guard(context->lock);
                context->writeQueue.push_back(job);
                continue;
            }
        }
        finishJob(job, status, freeIt);
    }
}

// One cycle; false once the stop flag is seen.
bool Poller::cycle() {
    const uint32_t started = platform::TickMs();
    // This cycle serves whatever asked for it so far; a wake-up from now on asks for another.
    context->wake.Reset();
    {
        std::lock_guard<std::mutex> guard(context->lock);
        if (context->stop) return false;
        if (context->countdown > 0 && --context->countdown == 0)
            std::snprintf(context->statusText, sizeof context->statusText, "%s", kRunningNormally);
    }
    displayRead();
    if (stopped) return false;
    readJobs();
    if (stopped) return false;
    writeJobs();

    int wait;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        if (context->stop) return false;
        if (!context->readQueue.empty() || !context->writeQueue.empty()) return true;
        if (context->polling) {
            int elapsed = static_cast<int>(platform::TickMs() - started);
            wait = std::max(0, context->readInterval - elapsed);
        } else {
            wait = -1;  // until a job, a change of the display or stop
        }
    }
    if (wait != 0) {
        endReading();
        context->wake.WaitFor(wait);
    }
    return true;
}

void Poller::teardown() {
    // The script state first: a script waiting for one of the queued jobs gives it up and
    // ends before the jobs are freed below.
    if (context->closeScriptState) context->closeScriptState();
    {
        std::lock_guard<std::mutex> guard(context->lock);
        for (RegisterRequest* job : context->writeQueue)
            delete job;
        for (RegisterRequest* job : context->readQueue)
            delete job;
        context->writeQueue.clear();
        context->readQueue.clear();
    }
    if (context->releaseConnection) context->releaseConnection(context->connection);
    context->connection = nullptr;
    delete context;
}

void Poller::run() {
    {
        std::lock_guard<std::mutex> guard(context->lock);
        context->errorCounter = 0;
        context->countdown = 1;
    }
    while (cycle()) {
    }
    endReading();
    teardown();
}

}  // namespace

DeviceContext* newDeviceContext() {
    return new DeviceContext();
}

void submitRead(DeviceContext* context, RegisterRequest* job) {
    std::lock_guard<std::mutex> guard(context->lock);
    context->readQueue.push_back(job);
    context->wake.Set();
}

void submitWrite(DeviceContext* context, RegisterRequest* job) {
    std::lock_guard<std::mutex> guard(context->lock);
    context->writeQueue.push_back(job);
    context->wake.Set();
}

void requestStop(DeviceContext* context) {
    std::lock_guard<std::mutex> guard(context->lock);
    context->stop = true;
    // Set under the lock: once it is released after a stop, the thread may free the context.
    context->wake.Set();
}

void wakePoller(DeviceContext* context) {
    context->wake.Set();
}

void pollDevice(DeviceContext* context) {
    if (!context) return;
    // The cache-sized buffers are too large for a thread's stack.
    auto poller = std::make_unique<Poller>(context);
    poller->run();
}

std::thread startPolling(DeviceContext* context) {
    return std::thread(pollDevice, context);
}

}  // namespace engine
