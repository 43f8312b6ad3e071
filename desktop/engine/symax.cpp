#include "desktop/engine/symax.h"

#include <algorithm>
#include <cstring>

#include "desktop/engine/internal/reply_rules.h"
#include "desktop/engine/status_codes.h"
#include "desktop/engine/status_texts.h"
#include "fieldbus/modbus_wire.h"
#include "platform/tick.h"

namespace engine {

using namespace symax;

namespace {

// Native handles carry this bit, far above any handle of the Modbus request records, then the
// message's generation and slot.
constexpr int64_t kNativeHandleBit = int64_t{1} << 56;
constexpr int kSlotBits = 8;
static_assert(SyMax::kMessageSlots <= (1 << kSlotBits));

// Tunnelled Modbus: opcode, then the two marker bytes that stand where a transaction would.
constexpr uint8_t kTunnel = 0x22, kMarkHigh = 0xBA, kMarkLow = 0xD5;
constexpr uint8_t kWriteReply = 0x80, kReadReply = 0x86, kPriorityReadReply = 0x90,
                  kPriorityWriteReply = 0x92, kErrorReply = 0xA2;
// The link's own settings on the stream: read chunk, and the pace of the idle ticks that drive
// enquiries every kPollIntervalMs.
constexpr int32_t kReadChunk = 8;
constexpr int32_t kIdleTickMs = 10;

bool expired(uint32_t deadline, uint32_t now) {
    return static_cast<int32_t>(now - deadline) >= 0;
}

// A write the device has acknowledged may already have been carried out: sending it again
// could carry it out twice. Reads are harmless to repeat.
bool isWrite(const Message& m) {
    return m.bodyLength > 0 && (m.body[0] == kWriteOpcode || m.body[0] == kPriorityWriteOpcode);
}

}  // namespace

SyMax::SyMax(const char* portName, bool netToNet, bool priority, int32_t baud, int32_t parity,
             int32_t crcCheck)
    : SerialStream(portName, baud, parity, 8, 0, kReadChunk, kRtsOn),
      netToNet_(netToNet),
      priority_(priority),
      crc_(crcCheck != 0),
      reader_(crcCheck != 0),
      gap_(baud) {
    tap().setTransport(traffic::Transport::kSymax);
    reader_.setTap(&tap());
    for (int32_t i = 0; i < kMessageSlots; ++i) {
        messages_.push_back(std::make_unique<Message>());
        messages_.back()->slot = i;
        free_.pushBack(messages_.back().get());
    }
    setReadInterval(kIdleTickMs);
    open();
}

SyMax::~SyMax() {
    close();
}

const char* SyMax::statusText(int32_t code) {
    return syMaxStatusText(code);
}

Message* SyMax::takeMessageLocked(const RouteEntry* route) {
    Message* m = free_.popFront();
    if (!m) return nullptr;
    int i = 0;
    for (; route && i < kRouteEntries && route[i] != -1; ++i)
        m->route[i] = route[i];
    for (; i < kRouteEntries; ++i)
        m->route[i] = -1;
    m->routeLength = encodeRoute(m->route, netToNet_, m->routeChars);
    m->wireDropCount = decodeRoute(m->routeChars, m->routeLength, m->wireDrops);
    m->status = kAwaitingAck;
    m->count = 0;
    m->enquiries = m->resends = 0;
    m->interval = kPollIntervalMs;
    m->expectsReply = true;
    m->destination = nullptr;
    m->event = nullptr;
    return m;
}

void SyMax::releaseLocked(Message* m) {
    if (m->list) m->list->remove(m);
    m->generation = (m->generation + 1) & 0xFFFFFF;
    free_.pushFront(m);
}

void SyMax::finishLocked(Message* m, int32_t linkStatus, int32_t result) {
    if (m->list) m->list->remove(m);
    if (inFlight_ == m) inFlight_ = nullptr;
    m->status = linkStatus;
    m->result = result;
    // A tunnel message has no owner to collect it: its request finishes in the Modbus queue.
    if (!m->expectsReply) return releaseLocked(m);
    done_.pushFront(m);
    if (m->event) m->event->Set();
}

bool SyMax::sendFrameLocked(Message* m) {
    int n = buildFrame(crc_, m->toggleAtSend, m->routeChars, m->routeLength, m->body, m->bodyLength,
                       frame_);
    int32_t rc = sendBytes(n, frame_);
    if (rc >= 0) {
        // The fill bytes after the frame are a link item of their own.
        tap().sent(frame_, n - kFillAfterFrame);
        tap().sent(frame_ + n - kFillAfterFrame, kFillAfterFrame);
        return true;
    }
    finishLocked(m, kRefused, -rc);
    return false;
}

void SyMax::startNextLocked() {
    while (!inFlight_ && !pending_.empty()) {
        Message* m = pending_.popFront();
        inFlight_ = m;
        m->enquiries = 0;
        m->deadline = platform::TickMs() + static_cast<uint32_t>(m->interval);
        m->toggleAtSend = toggle_;
        sendFrameLocked(m);  // a refused frame frees the slot for the next message
    }
}

RequestHandle SyMax::queueNative(Message* m, EventHandle event) {
    // Called with the link lock held and the body built.
    m->event = event;
    if (event) event->Reset();
    pending_.pushBack(m);
    const RequestHandle handle =
        kNativeHandleBit | (static_cast<int64_t>(m->generation) << kSlotBits) | m->slot;
    startNextLocked();
    return handle;
}

RequestHandle SyMax::readHoldingRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                          int32_t first, uint16_t* destination, EventHandle event) {
    if (first < 0 || first >= kNativeLimit)
        return ModBusBase::readHoldingRegisters(timeout, route, count, first, destination, event);
    // Counts are cut to what one message carries; a count below 1 would read into a
    // destination sized for nothing, so it is refused instead of raised.
    if (count < 1) return event ? kStatusOverRange : -kStatusOverRange;
    count = std::min(count, kMaxReadCount);
    return submitNative(route, event, [&](Message* m) {
        m->bodyLength = readBody(m->transaction, first, count, priority_, m->body);
        m->count = count;
        m->destination = destination;
    });
}

RequestHandle SyMax::writeRegister(int32_t timeout, const RouteEntry* route, int32_t address,
                                   uint16_t value, EventHandle event) {
    if (address < 0 || address >= kNativeLimit)
        return ModBusBase::writeRegister(timeout, route, address, value, event);
    return writeRegisters(timeout, route, 1, address, &value, event);
}

RequestHandle SyMax::writeRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                    int32_t first, const uint16_t* values, EventHandle event) {
    if (first < 0 || first >= kNativeLimit)
        return ModBusBase::writeRegisters(timeout, route, count, first, values, event);
    if (count < 1) return event ? kStatusOverRange : -kStatusOverRange;
    count = std::min(count, kMaxWriteCount);
    return submitNative(route, event, [&](Message* m) {
        m->bodyLength = writeBody(m->transaction, first, count, values, priority_, m->body);
        m->count = count;
    });
}

RequestHandle SyMax::submitNative(const RouteEntry* route, EventHandle event,
                                  const std::function<void(Message*)>& fill) {
    platform::Event own(platform::Event::kManual);
    RequestHandle handle;
    {
        std::lock_guard<std::mutex> guard(linkLock_);
        Message* m = takeMessageLocked(route);
        if (!m) return event ? kStatusQueueFull : -kStatusQueueFull;
        m->transaction = nextTransaction_;
        fill(m);
        handle = queueNative(m, event ? event : &own);
        // The tunnel's marker is never a native message's transaction, so that an error reply
        // to a tunnelled request cannot finish one.
        if (++nextTransaction_ == kMarkHigh) ++nextTransaction_;
    }
    if (event) return handle;
    own.Wait();  // the link's enquiries and retransmissions bound it
    int32_t status = kStatusGeneralFault;
    int32_t n = collect(handle, &status, nullptr);
    return status == kStatusOk ? n : -status;
}

Message* SyMax::lookupLocked(RequestHandle handle) {
    const int64_t slot = handle & ((1 << kSlotBits) - 1);
    if (slot >= kMessageSlots) return nullptr;
    Message* m = messages_[static_cast<size_t>(slot)].get();
    const int64_t generation = (handle & ~kNativeHandleBit) >> kSlotBits;
    if (generation != m->generation || m->list == &free_) return nullptr;
    return m;
}

int32_t SyMax::collect(RequestHandle handle, int32_t* status, RouteEntry* route) {
    if (handle < kFirstRequestHandle || !(handle & kNativeHandleBit))
        return ModBusBase::collect(handle, status, route);
    std::lock_guard<std::mutex> guard(linkLock_);
    Message* m = lookupLocked(handle);
    if (!m) {
        if (status) *status = kStatusGeneralFault;
        return -1;
    }
    if (route) std::memcpy(route, m->route, sizeof m->route);
    if (m->list != &done_) {
        // Still queued, unacknowledged or waiting for its reply.
        if (status) *status = kSyMaxStatusBase + m->status;
        return -1;
    }
    if (status) *status = m->result;
    const int32_t count = m->status == kDone ? m->count : 0;
    releaseLocked(m);
    return count;
}

bool SyMax::cancel(RequestHandle handle) {
    if (handle < kFirstRequestHandle || !(handle & kNativeHandleBit)) return false;
    std::lock_guard<std::mutex> guard(linkLock_);
    Message* m = lookupLocked(handle);
    if (!m) return false;
    if (inFlight_ == m) inFlight_ = nullptr;
    releaseLocked(m);
    startNextLocked();
    return true;
}

int32_t SyMax::transmit(const RouteEntry* route, int32_t length, const uint8_t* pdu) {
    if (!streamOpen()) return portLost() ? -kStatusPortUnavailable : -kStatusNotOpen;
    if (length + 3 > kMaxBody) return -kStatusTransmitFull;
    std::lock_guard<std::mutex> guard(linkLock_);
    Message* m = takeMessageLocked(route);
    if (!m) return -kStatusTransmitFull;  // no room on the link for another message
    m->body[0] = kTunnel;
    m->body[1] = kMarkHigh;
    m->body[2] = kMarkLow;
    // The PDU starts with the address byte (route entry 0), then function code and data.
    std::memcpy(m->body + 3, pdu, static_cast<size_t>(length));
    m->bodyLength = length + 3;
    m->expectsReply = false;
    pending_.pushBack(m);
    startNextLocked();
    return 0;
}

void SyMax::withdrawTunnelLocked() {
    if (inFlight_ && !inFlight_->expectsReply) {
        releaseLocked(inFlight_);
        inFlight_ = nullptr;
    }
    for (Message* m = pending_.head; m;) {
        Message* next = m->next;
        if (!m->expectsReply) releaseLocked(m);
        m = next;
    }
}

void SyMax::onRequestTimeout() {
    // Runs under the ModBusBase lock, which comes before the link lock.
    {
        std::lock_guard<std::mutex> guard(linkLock_);
        withdrawTunnelLocked();
        startNextLocked();
    }
    // Counted from the send, not from now: the request's clock may have run while it waited
    // for the line, so its time in flight can be shorter than the device's answer takes.
    holdUntil_ = lateReplyGuardEnd();
    lateReplySeen_ = false;
    holding_ = true;
    gap_.startQuiet();
}

bool SyMax::transmitHeld() {
    if (!holding_) return false;
    if (gap_.holding()) return true;
    if (!lateReplySeen_ && !expired(holdUntil_, platform::TickMs())) return true;
    holding_ = false;
    return false;
}

bool SyMax::replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply) {
    return replyFitsRequest(request, length, reply);
}

void SyMax::sendControl(uint8_t c) {
    const uint8_t pair[2] = {kDle, c};
    if (sendBytes(2, pair) >= 0) tap().sent(pair, 2);
}

bool SyMax::onReceive(int32_t length, const uint8_t* bytes) {
    // While held after a timeout every byte restarts the quiet gap; the link items still count
    // (native messages share the line), and a tunnelled reply finds nothing in flight.
    gap_.swallow();
    reader_.feed(bytes, length, *this);
    return true;
}

void SyMax::linkItem(uint8_t c) {
    if (c == kEnq) {  // the device asks for our last acknowledgement again
        sendControl(lastAck_);
        return;
    }
    bool tunnelRefused = false;
    uint8_t refusal[3] = {};
    {
        std::lock_guard<std::mutex> guard(linkLock_);
        Message* m = inFlight_;
        if (!m) return;
        if (c == kSyn) {  // the device had no room: the same frame again, at once
            inFlight_ = nullptr;
            pending_.pushFront(m);
            startNextLocked();
            return;
        }
        const uint8_t expected = m->toggleAtSend ? kDc1 : kDc2;
        if (c == expected) {
            toggle_ ^= 1;
            inFlight_ = nullptr;
            m->enquiries = 0;
            m->deadline = platform::TickMs() + static_cast<uint32_t>(m->interval);
            if (m->expectsReply) {
                m->status = kAwaitingReply;
                awaiting_.pushFront(m);
            } else {
                releaseLocked(m);  // its reply comes to the Modbus queue
            }
        } else if (c == kNak) {
            if (m->expectsReply) {
                m->count = 0;
                finishLocked(m, kRefused, kSyMaxStatusBase + int32_t{kRefused});
            } else {
                // The tunnelled request finishes as the device's refusal, "General Fault".
                tunnelRefused = true;
                refusal[0] = m->body[3];
                refusal[1] = static_cast<uint8_t>(m->body[4] | 0x80);
                refusal[2] = static_cast<uint8_t>(kStatusGeneralFault);
                inFlight_ = nullptr;
                releaseLocked(m);
            }
        } else {
            return;  // an acknowledgement of another frame: nothing to do
        }
        startNextLocked();
    }
    if (tunnelRefused) completeReply(0, 3, refusal);
}

bool SyMax::routeMatches(const Message& m, const uint8_t* drops, int count) const {
    if (count != m.wireDropCount) return false;
    for (int i = 0; i < count; ++i)
        if ((drops[i] & 0x7F) != (m.wireDrops[count - 1 - i] & 0x7F)) return false;
    return true;
}

void SyMax::frame(uint8_t sequence, const uint8_t* drops, int dropCount, const uint8_t* body,
                  int length) {
    const bool tunnelled = length >= 4 && body[0] == kPriorityWriteReply && body[1] == kMarkHigh &&
                           body[2] == kMarkLow;
    if (tap().active()) {
        const uint8_t* raw = reader_.frameBytes();
        const int rawLength = reader_.frameLength();
        if (sequence == lastSequence_)
            tap().dropped(raw, rawLength, traffic::DropReason::kDuplicate);
        else if (tunnelled && holding_)
            tap().dropped(raw, rawLength, traffic::DropReason::kLateReply);
        else
            tap().received(raw, rawLength, -1);
    }
    // Acknowledged before it is delivered: a caller woken by the delivery may send its next
    // frame at once, and the device must see the acknowledgement first.
    lastAck_ = sequence;
    sendControl(sequence);
    if (sequence == lastSequence_) return;  // the device repeating itself: delivered once
    lastSequence_ = sequence;
    if (tunnelled) {
        // A tunnelled Modbus reply: address byte, function code, data. One that comes while
        // the next request is held is the expired request's: nothing is in flight to take it.
        if (holding_) {
            lateReplySeen_ = true;
            gap_.startQuiet();
        }
        completeReply(0, length - 3, body + 3);
    } else if (length >= 2) {
        std::lock_guard<std::mutex> guard(linkLock_);
        Message* m = awaiting_.head;
        for (; m; m = m->next)
            if (m->transaction == body[1] && routeMatches(*m, drops, dropCount)) break;
        if (m) {
            switch (body[0]) {
                case kWriteReply:
                    finishLocked(m, kDone, kStatusOk);
                    break;
                case kReadReply:
                case kPriorityReadReply: {
                    // A reply shorter than asked delivers what it holds and counts that much;
                    // the registers beyond it are left as they were.
                    const int at = body[0] == kReadReply ? 4 : 7;
                    const int words = length > at ? (length - at) / 2 : 0;
                    m->count = std::min(m->count, words);
                    for (int i = 0; i < m->count; ++i)
                        m->destination[i] = fieldbus::Get16(body + at + 2 * i);
                    finishLocked(m, kDone, kStatusOk);
                    break;
                }
                case kPriorityWriteReply: {
                    // Success by the flag in byte 3, or a status of 0 in byte 4. A reply too
                    // short to say is not taken: the message keeps waiting.
                    if (length < 5 && !(length >= 4 && (body[3] & 0x80))) break;
                    const int code = (body[3] & 0x80) ? 0 : body[4];
                    finishLocked(m, code, code == 0 ? kStatusOk : kSyMaxStatusBase + code);
                    break;
                }
                case kErrorReply: {
                    const int code = length >= 3 ? body[2] : 0;
                    finishLocked(m, code, kSyMaxStatusBase + code);
                    break;
                }
                default:
                    break;  // not a reply this link knows
            }
        }
    }
}

void SyMax::badFrame() {
    lastAck_ = kNak;
    sendControl(kNak);
}

void SyMax::onIdle() {
    reader_.flushBetween();
    {
        std::lock_guard<std::mutex> guard(linkLock_);
        startNextLocked();
        const uint32_t now = platform::TickMs();
        auto poll = [&](Message* m) {
            if (!expired(m->deadline, now)) return;
            if (m->enquiries < kMaxEnquiries) {
                const uint8_t enquiry[2 + kFillAfterEnquiry] = {kDle,  kEnq,  kFill, kFill,
                                                                kFill, kFill, kFill};
                if (sendBytes(sizeof enquiry, enquiry) >= 0) {
                    tap().sent(enquiry, 2);
                    tap().sent(enquiry + 2, kFillAfterEnquiry);
                }
                ++m->enquiries;
                m->deadline = now + static_cast<uint32_t>(m->interval);
            } else if (m->resends < kMaxResends) {
                // The deadline stays passed: the next tick polls at once.
                m->enquiries = 0;
                ++m->resends;
                if (m != inFlight_ && isWrite(*m)) return;  // acknowledged: enquiries only
                sendFrameLocked(m);
            } else {
                m->count = 0;
                finishLocked(m, kNoAnswer, kSyMaxStatusBase + int32_t{kNoAnswer});
            }
        };
        for (Message* m = awaiting_.head; m;) {
            Message* next = m->next;
            poll(m);
            m = next;
        }
        if (inFlight_) poll(inFlight_);
        startNextLocked();
    }
    expireRequests();
}

}  // namespace engine
