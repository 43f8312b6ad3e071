#include "desktop/engine/modbus_base.h"

#include <cstring>

#include "desktop/engine/internal/reply_rules.h"
#include "desktop/engine/status_codes.h"
#include "desktop/engine/status_texts.h"
#include "fieldbus/modbus_wire.h"
#include "platform/tick.h"
#include "traffic/monotonic_clock.h"

namespace engine {

namespace {

using fieldbus::Put16;

constexpr int kInitialSlots = 16;
// Handles carry the slot number in their low bits and the record's generation above them.
constexpr int kSlotBits = 20;
// 1,048,576 records at most, so that a slot number fits below the generation in a handle.
constexpr int32_t kMaxSlots = 1 << kSlotBits;
// Room for the longest PDU an operation can build (writeFileRecords with 125 values) before
// enqueue refuses it for its length.
constexpr int kBuildBuffer = 264;

void putWord(uint8_t* p, int32_t v) {
    Put16(p, static_cast<uint16_t>(v));
}

// Only the low byte of the first route entry becomes the address; a null route gives 0.
uint8_t slaveAddress(const RouteEntry* route) {
    return route ? static_cast<uint8_t>(route[0] & 0xFF) : 0;
}

// PDU start: slave address, function, then the first two words (address and count).
int32_t header(uint8_t* pdu, const RouteEntry* route, uint8_t function) {
    pdu[0] = slaveAddress(route);
    pdu[1] = function;
    return 2;
}

int32_t addressAndCount(uint8_t* pdu, const RouteEntry* route, uint8_t function, int32_t first,
                        int32_t count) {
    header(pdu, route, function);
    putWord(pdu + 2, first);
    putWord(pdu + 4, count);
    return 6;
}

bool inRange(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}

}  // namespace

ModBusBase::ModBusBase() {
    addRequestSlots(kInitialSlots);
}

// The records go with their blocks. A concrete class has stopped its stream before this runs,
// so no thread can still reach them.
ModBusBase::~ModBusBase() = default;

RequestHandle ModBusBase::readCoils(int32_t timeout, const RouteEntry* route, int32_t count,
                                    int32_t first, uint8_t* destination, EventHandle event) {
    // With an event the code comes back positive, and is told from a handle by being below
    // kFirstRequestHandle. A synchronous caller gets it negated, because there a positive result
    // is a count.
    if (!inRange(count, 1, 2000)) return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    int32_t n = addressAndCount(pdu, route, fieldbus::kFnReadCoils, first, count);
    // The capacity is one byte per coil, not the packed size of the reply.
    return submit(timeout, route, n, pdu, destination, count, event);
}

RequestHandle ModBusBase::readInputs(int32_t timeout, const RouteEntry* route, int32_t count,
                                     int32_t first, uint8_t* destination, EventHandle event) {
    if (!inRange(count, 1, 2000)) return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    int32_t n = addressAndCount(pdu, route, fieldbus::kFnReadInputs, first, count);
    return submit(timeout, route, n, pdu, destination, count, event);
}

RequestHandle ModBusBase::readHoldingRegisters(int32_t timeout, const RouteEntry* route,
                                               int32_t count, int32_t first, uint16_t* destination,
                                               EventHandle event) {
    if (!inRange(count, 1, 125)) return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    int32_t n = addressAndCount(pdu, route, fieldbus::kFnReadHolding, first, count);
    // Capacity is counted in bytes, so 125 registers need a destination of 250.
    return submit(timeout, route, n, pdu, destination, 2 * count, event);
}

RequestHandle ModBusBase::readInputRegisters(int32_t timeout, const RouteEntry* route,
                                             int32_t count, int32_t first, uint16_t* destination,
                                             EventHandle event) {
    if (!inRange(count, 1, 125)) return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    int32_t n = addressAndCount(pdu, route, fieldbus::kFnReadInputRegs, first, count);
    return submit(timeout, route, n, pdu, destination, 2 * count, event);
}

RequestHandle ModBusBase::readFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                          int32_t count, int32_t first, uint16_t* destination,
                                          EventHandle event) {
    if (!inRange(count, 1, 125) || !inRange(first, 0, 9999))
        return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    header(pdu, route, fieldbus::kFnReadFileRecord);
    // The 7 bytes counted are pdu[3] to pdu[9]: reference type, file, first record and count.
    pdu[2] = 7;  // byte count of the one sub-request
    pdu[3] = 6;  // reference type
    putWord(pdu + 4, file);
    putWord(pdu + 6, first);
    putWord(pdu + 8, count);
    return submit(timeout, route, 10, pdu, destination, 2 * count, event);
}

RequestHandle ModBusBase::readExceptionStatus(int32_t timeout, const RouteEntry* route,
                                              uint8_t* destination, EventHandle event) {
    uint8_t pdu[kBuildBuffer];
    int32_t n = header(pdu, route, fieldbus::kFnReadExceptionStatus);
    return submit(timeout, route, n, pdu, destination, 1, event);
}

RequestHandle ModBusBase::diagnose(int32_t timeout, const RouteEntry* route, uint16_t subfunction,
                                   uint16_t data, uint16_t* destination, EventHandle event) {
    uint8_t pdu[kBuildBuffer];
    header(pdu, route, fieldbus::kFnDiagnostics);
    std::memcpy(pdu + 2, &subfunction, 2);
    std::memcpy(pdu + 4, &data, 2);
    return submit(timeout, route, 6, pdu, destination, 2, event);
}

RequestHandle ModBusBase::writeCoil(int32_t timeout, const RouteEntry* route, int32_t address,
                                    int32_t on, EventHandle event) {
    uint8_t pdu[kBuildBuffer];
    header(pdu, route, fieldbus::kFnWriteCoil);
    putWord(pdu + 2, address);
    // Modbus encodes on as 0xFF00 and off as 0x0000. Only the low byte of `on` is tested, so 256
    // counts as off.
    putWord(pdu + 4, (on & 0xFF) ? 0xFF00 : 0x0000);
    return submit(timeout, route, 6, pdu, nullptr, 0, event);
}

RequestHandle ModBusBase::writeRegister(int32_t timeout, const RouteEntry* route, int32_t address,
                                        uint16_t value, EventHandle event) {
    uint8_t pdu[kBuildBuffer];
    header(pdu, route, fieldbus::kFnWriteRegister);
    putWord(pdu + 2, address);
    putWord(pdu + 4, value);
    return submit(timeout, route, 6, pdu, nullptr, 0, event);
}

RequestHandle ModBusBase::writeCoils(int32_t timeout, const RouteEntry* route, int32_t count,
                                     int32_t first, const uint8_t* values, EventHandle event) {
    if (!inRange(count, 1, 1968)) return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    addressAndCount(pdu, route, fieldbus::kFnWriteCoils, first, count);
    // Rounds up to whole bytes: 10 coils take (10 + 7) / 8 = 2.
    int32_t bytes = (count + 7) / 8;
    pdu[6] = static_cast<uint8_t>(bytes);
    std::memset(pdu + 7, 0, static_cast<size_t>(bytes));
    // Coils are packed lowest bit first: coil 9 becomes bit 1 of pdu[8]. Only the value 1 sets a
    // bit, so other non-zero values are sent as off.
    for (int32_t i = 0; i < count; ++i)
        if (values[i] == 1) pdu[7 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return submit(timeout, route, 7 + bytes, pdu, nullptr, 0, event);
}

RequestHandle ModBusBase::writeRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                         int32_t first, const uint16_t* values, EventHandle event) {
    if (!inRange(count, 1, 120)) return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    addressAndCount(pdu, route, fieldbus::kFnWriteRegisters, first, count);
    pdu[6] = static_cast<uint8_t>(2 * count);
    for (int32_t i = 0; i < count; ++i)
        Put16(pdu + 7 + 2 * i, values[i]);
    return submit(timeout, route, 7 + 2 * count, pdu, nullptr, 0, event);
}

RequestHandle ModBusBase::writeFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                           int32_t count, int32_t first, const uint16_t* values,
                                           EventHandle event, uint8_t referenceType) {
    // The range check lets 125 values through, but the PDU takes 10 + 2 * count bytes: 123 values
    // fill the 256 allowed exactly, and 124 or 125 are refused by enqueue() with kStatusOverSize.
    if (!inRange(count, 1, 125) || !inRange(first, 0, 9999))
        return event ? kStatusOverRange : -kStatusOverRange;
    uint8_t pdu[kBuildBuffer];
    header(pdu, route, fieldbus::kFnWriteFileRecord);
    pdu[2] = static_cast<uint8_t>(2 * count + 7);  // only wrong where enqueue refuses anyway
    pdu[3] = referenceType;
    putWord(pdu + 4, file);
    putWord(pdu + 6, first);
    putWord(pdu + 8, count);
    for (int32_t i = 0; i < count; ++i)
        Put16(pdu + 10 + 2 * i, values[i]);
    return submit(timeout, route, 10 + 2 * count, pdu, nullptr, 0, event);
}

RequestHandle ModBusBase::sendPdu(int32_t timeout, const RouteEntry* route, uint8_t function,
                                  int32_t length, uint8_t* data, EventHandle event) {
    if (length < 0 || length + 2 > kMaxPduLength) return event ? kStatusOverSize : -kStatusOverSize;
    uint8_t pdu[kBuildBuffer];
    header(pdu, route, function);
    if (length > 0) std::memcpy(pdu + 2, data, static_cast<size_t>(length));
    // `data` is both the source of the request and the destination of the reply, with the sent
    // length as its capacity. With an event, the buffer must therefore stay valid until the
    // request has finished.
    return submit(timeout, route, length + 2, pdu, data, length, event);
}

RequestHandle ModBusBase::submit(int32_t timeout, const RouteEntry* route, int32_t length,
                                 const uint8_t* pdu, void* data, int32_t capacity,
                                 EventHandle event) {
    if (event != kSynchronous) return enqueue(timeout, route, length, pdu, data, capacity, event);
    platform::Event done(platform::Event::kManual);
    RequestHandle handle = enqueue(timeout, route, length, pdu, data, capacity, &done);
    if (handle < kFirstRequestHandle) return -handle;
    platform::Event* const own = &done;
    waitAny(&own, 1, -1);  // the request's deadline bounds this wait
    int32_t status = kStatusGeneralFault;
    int32_t count = collect(handle, &status, nullptr);
    return status == kStatusOk ? count : -status;
}

RequestHandle ModBusBase::enqueue(int32_t timeout, const RouteEntry* route, int32_t length,
                                  const uint8_t* pdu, void* data, int32_t capacity,
                                  EventHandle event) {
    onCallerRequest();
    std::lock_guard<std::mutex> guard(lock_);
    if (free_.empty()) return kStatusQueueFull;
    if (length > kMaxPduLength) return kStatusOverSize;
    ModbusRequest* r = free_.popFront();
    // The route is copied up to its terminator so that a short route is never read past.
    int i = 0;
    for (; route && i < kRouteEntries; ++i) {
        r->route[i] = route[i];
        if (route[i] == -1) break;
    }
    for (++i; i < kRouteEntries; ++i)
        r->route[i] = -1;
    if (!route) r->route[0] = -1;
    std::memcpy(r->pdu, pdu, static_cast<size_t>(length));
    r->length = length;
    r->data = data;
    r->capacity = data ? capacity : 0;
    r->event = event;
    r->deadline = static_cast<uint32_t>(timeout);
    r->timeout = timeout;
    r->clockRunning = false;
    r->status = kStatusQueued;
    r->count = 0;
    r->key = 0;
    pending_.pushBack(r);
    dispatchLocked();
    return kFirstRequestHandle + r->slot + (static_cast<int64_t>(r->generation) << kSlotBits);
}

// Sends at most one request per call and needs lock_ held. Each new request, each ended one and
// each expireRequests() call comes through here, which keeps the queue moving.
void ModBusBase::dispatchLocked() {
    if (inFlightCount_ >= maxInFlight_ || pending_.empty()) return;
    ModbusRequest* r = pending_.front();
    const uint32_t now = platform::TickMs();
    // A wait for a held line counts in the reply timeout of the request that waits, so that a
    // dead device is not reported at half the pace.
    if (!r->clockRunning) {
        // Done once per request: with a timeout of 1000 first seen at tick 5000 the deadline is
        // 6000, and further attempts while the line is held do not push it back.
        r->deadline += now;
        r->clockRunning = true;
    }
    if (transmitHeld()) return;
    pending_.popFront();
    r->sentAt = now;
    r->sentUs = tap_.active() ? traffic::MonotonicMicros() : 0;
    // A result of 0 or more is the key by which replies find this request; a negative one is a
    // negated status, and the request ends without having been in flight.
    int32_t key = transmit(r->route, r->length, r->pdu);
    if (key < 0) {
        r->status = -key;
        finishLocked(r);
        return;
    }
    r->key = key;
    inFlight_.pushFront(r);
    ++inFlightCount_;
}

// Needs lock_ held and the record already off its former list. Status, count and data must be
// final by now, because the event may wake the owner.
void ModBusBase::finishLocked(ModbusRequest* r) {
    done_.pushFront(r);
    if (r->event) r->event->Set();
}

// Ends requests whose deadline has passed, then tries to send the next. Nothing else here enforces
// timeouts, so it has to be called regularly, even when no bytes arrive.
void ModBusBase::expireRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t now = platform::TickMs();
    for (ModbusRequest* r = inFlight_.front(); r;) {
        // Read before the record moves to the done list, which changes its links.
        ModbusRequest* next = r->next;
        // Signed distance, so that the tick counter wrapping round does not expire anything.
        if (static_cast<int32_t>(now - r->deadline) >= 0) {
            inFlight_.remove(r);
            --inFlightCount_;
            r->status = timeoutStatus();
            timedOutSinceAnswer_ = true;
            tap_.timedOut();
            finishLocked(r);
            // The record can still be read after finishLocked(), as nobody can collect it while
            // lock_ is held. Sent at tick 5000 with a timeout of 1000, it puts the guard end at
            // 7000. Both fields are set before onRequestTimeout() so that an override finds them
            // current.
            lateReplySentAt_ = r->sentAt;
            lateReplyGuardEnd_ = r->sentAt + 2u * static_cast<uint32_t>(r->timeout);
            onRequestTimeout();
        }
        r = next;
    }
    // The request waiting for a held line, when its timeout ran out first: never sent.
    ModbusRequest* waiting = pending_.front();
    if (waiting && waiting->clockRunning && static_cast<int32_t>(now - waiting->deadline) >= 0) {
        pending_.popFront();
        // Uses the plain code rather than timeoutStatus() and leaves the late-reply fields alone,
        // as no reply can come to a request that was not sent.
        waiting->status = kStatusTimedOut;
        tap_.timedOut();
        finishLocked(waiting);
    }
    dispatchLocked();
}

// Matches a reply, without its checksum, to the requests in flight. The key must be equal and
// replyBelongs() must agree; every request that passes is completed, not just the first, but the
// tap hears of the frame once. `wire` may be null, and then nothing is reported to the tap.
void ModBusBase::completeReply(int32_t key, int32_t length, const uint8_t* reply,
                               const uint8_t* wire, int32_t wireLength) {
    if (length < 2) {  // not even a function code
        if (wire) tap_.dropped(wire, wireLength, traffic::DropReason::kNoise);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const bool tapped = wire != nullptr && tap_.active();
    bool taken = false;
    const ModbusRequest* refused = nullptr;
    for (ModbusRequest* r = inFlight_.front(); r;) {
        ModbusRequest* next = r->next;
        if (r->key == key && replyBelongs(*r, length, reply)) {
            inFlight_.remove(r);
            --inFlightCount_;
            // Before the request finishes: its owner may send the next one at once.
            if (tapped && !taken)
                tap_.received(wire, wireLength,
                              r->sentUs > 0 ? traffic::MonotonicMicros() - r->sentUs : -1);
            taken = true;
            // Runs before finishLocked(), so that the destination is filled when the owner wakes.
            applyReply(*r, length, reply);
            finishLocked(r);
        } else if (r->key == key) {
            // Remembers a request with the right key that turned the reply down; it stays in
            // flight, and the tap's reason is worked out from it.
            refused = r;
        }
        r = next;
    }
    if (taken) {
        lastAnsweredKey_ = key;
        timedOutSinceAnswer_ = false;
    } else if (tapped) {
        tap_.dropped(wire, wireLength, unmatchedReasonLocked(key, refused, reply));
    }
    dispatchLocked();
}

bool ModBusBase::awaitsReply(int32_t key, int32_t length, const uint8_t* reply) {
    if (length < 2) return false;
    std::lock_guard<std::mutex> guard(lock_);
    for (ModbusRequest* r = inFlight_.front(); r; r = r->next)
        if (r->key == key && replyBelongs(*r, length, reply)) return true;
    return false;
}

// Chooses the reason by what is known, most specific first. With a refused request, a different
// address byte means the wrong unit, even after a timeout. Otherwise a timeout since the last
// accepted reply makes the frame a late one. Without a timeout, a frame whose key equals the last
// answered one counts as a duplicate: two equal replies in a row with key 0 and nothing in flight
// report kDuplicate for the second.
traffic::DropReason ModBusBase::unmatchedReasonLocked(int32_t key, const ModbusRequest* refused,
                                                      const uint8_t* reply) const {
    if (refused != nullptr) {
        if (reply[0] != refused->pdu[0]) return traffic::DropReason::kWrongUnit;
        return timedOutSinceAnswer_ ? traffic::DropReason::kLateReply
                                    : traffic::DropReason::kWrongFunction;
    }
    if (timedOutSinceAnswer_) return traffic::DropReason::kLateReply;
    return key == lastAnsweredKey_ ? traffic::DropReason::kDuplicate
                                   : traffic::DropReason::kWrongTransaction;
}

// Ends the requests in flight under this key with the given status, then lets the next one go.
void ModBusBase::failInFlight(int32_t key, int32_t status) {
    std::lock_guard<std::mutex> guard(lock_);
    for (ModbusRequest* r = inFlight_.front(); r;) {
        ModbusRequest* next = r->next;
        if (r->key == key) {
            inFlight_.remove(r);
            --inFlightCount_;
            r->status = status;
            r->count = 0;
            finishLocked(r);
        }
        r = next;
    }
    dispatchLocked();
}

// Pending requests are not failed: they stay queued, and the first of them may be sent at once.
void ModBusBase::failAllInFlight(int32_t status) {
    std::lock_guard<std::mutex> guard(lock_);
    while (ModbusRequest* r = inFlight_.front()) {
        inFlight_.remove(r);
        --inFlightCount_;
        r->status = status;
        r->count = 0;
        finishLocked(r);
    }
    dispatchLocked();
}

// Returns null for a handle that is too small, beyond the pool or of another generation. The check
// against the free list catches a matching number whose record is not in use.
ModbusRequest* ModBusBase::lookupLocked(RequestHandle handle) const {
    if (handle < kFirstRequestHandle) return nullptr;
    int64_t value = handle - kFirstRequestHandle;
    int64_t slot = value & (kMaxSlots - 1);
    if (slot >= static_cast<int64_t>(slots_.size())) return nullptr;
    ModbusRequest* r = slots_[static_cast<size_t>(slot)];
    if ((value >> kSlotBits) != r->generation || r->list == &free_) return nullptr;
    return r;
}

// Hands over the outcome once and frees the record. While the request is pending or in flight it
// returns -1, with the status still kStatusQueued, and the handle stays good for another call. An
// unknown handle also returns -1, but with kStatusGeneralFault.
int32_t ModBusBase::collect(RequestHandle handle, int32_t* status, RouteEntry* route) {
    std::lock_guard<std::mutex> guard(lock_);
    ModbusRequest* r = lookupLocked(handle);
    if (!r) {
        // A handle that was never issued or was collected already.
        if (status) *status = kStatusGeneralFault;
        return -1;
    }
    if (status) *status = r->status;
    if (route) std::memcpy(route, r->route, sizeof r->route);
    // A record on the done list has finished whatever its status (a refused transmit ends with
    // 38 or 39, a link failure with 37 or 400 + n): only one still pending or in flight is not.
    if (r->list != &done_) return -1;
    done_.remove(r);
    // Makes the old handle stale. This matters because the record goes to the front of the free
    // list and is the next to be reused. The mask keeps the generation from going negative when it
    // wraps.
    r->generation = (r->generation + 1) & 0x7FFFFFFF;
    free_.pushFront(r);
    return r->count;
}

// Values below 1 become 1, or nothing would be sent again. Requests already in flight are left
// alone, and a raised limit takes effect at the next dispatch.
void ModBusBase::setMaxAsyncReads(int32_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    maxInFlight_ = n < 1 ? 1 : n;
}

const char* ModBusBase::errorText() {
    return "";
}

const char* ModBusBase::statusText(int32_t code) {
    return modbusStatusText(code);
}

// Adds up to n records and returns how many were added, which is fewer near kMaxSlots and 0 when n
// is not positive.
int32_t ModBusBase::addRequestSlots(int32_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    int32_t room = kMaxSlots - static_cast<int32_t>(slots_.size());
    if (n > room) n = room;
    if (n <= 0) return 0;
    // The records live in blocks that do not move, so the pointers in slots_ and in the lists stay
    // valid when the pool grows.
    auto block = std::make_unique<ModbusRequest[]>(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        ModbusRequest* r = &block[static_cast<size_t>(i)];
        r->slot = static_cast<int32_t>(slots_.size());
        slots_.push_back(r);
        free_.pushFront(r);
    }
    blocks_.push_back(std::move(block));
    return n;
}

// This hook and the transmit(), replyBelongs(), transmitHeld() and timeoutStatus() overrides are
// called with lock_ held, so they must not call methods that take it, such as collect().
void ModBusBase::onRequestTimeout() {}

bool ModBusBase::isOpen() {
    return false;
}

// Key 0 counts as sent, so without an override a request goes in flight and waits for a reply or
// its deadline.
int32_t ModBusBase::transmit(const RouteEntry*, int32_t, const uint8_t*) {
    return 0;
}

bool ModBusBase::replyBelongs(const ModbusRequest&, int32_t, const uint8_t*) {
    return true;
}

// While an override returns true, the request at the head stays queued with its clock running and
// is tried again at the next dispatch.
bool ModBusBase::transmitHeld() {
    return false;
}

int32_t ModBusBase::timeoutStatus() {
    return kStatusTimedOut;
}

}  // namespace engine
