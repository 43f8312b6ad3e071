// Sy/Max over a serial port. Holding-register reads and writes below address 0x8000 travel as
// native Sy/Max messages (plain or priority); every other operation is a Modbus PDU carried in a
// Sy/Max message and goes through the request queue of ModBusBase. The link layer (one message
// unacknowledged at a time, enquiries, retransmissions, replies matched by transaction number
// and route) runs on the serial stream's thread.
//
// Lock order: the ModBusBase lock (a tunnelled request is transmitted under it), then the link
// lock, then the stream's transmit lock. completeReply() is only called without the link lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/engine/internal/quiet_gap.h"
#include "desktop/engine/internal/serial_stream.h"
#include "desktop/engine/internal/symax_message.h"
#include "desktop/engine/internal/symax_receiver.h"
#include "desktop/engine/modbus_base.h"

namespace engine {

class SyMax : public SerialStream, public ModBusBase, private symax::LinkSink {
  public:
    // Parity: 0 none, 1 odd, 2 even; 8 data bits and one stop bit. crcCheck non-zero: CRC-16,
    // else the block check. Opens the port at once; when that fails the object exists with
    // isOpen() false and errorText() telling why.
    SyMax(const char* portName, bool netToNet, bool priority, int32_t baud, int32_t parity,
          int32_t crcCheck);
    ~SyMax() override;

    // Below address 0x8000: native messages. Their timing is the link's own (enquiries every
    // 50 ms, retransmissions), so the timeout is not used; counts above the message limits are
    // cut to 126 (read) or 127 (write) and the count collected tells how many were done.
    RequestHandle readHoldingRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                       int32_t first, uint16_t* destination,
                                       EventHandle event) override;
    RequestHandle writeRegister(int32_t timeout, const RouteEntry* route, int32_t address,
                                uint16_t value, EventHandle event) override;
    RequestHandle writeRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                 int32_t first, const uint16_t* values, EventHandle event) override;
    // Native messages: status 0, or 400 + the Sy/Max code (the device's, or 515 no answer, 550
    // refused); 38 or 39 when the port could not take the frame. Other handles: ModBusBase.
    int32_t collect(RequestHandle handle, int32_t* status, RouteEntry* route) override;
    // Withdraws a native message not yet finished: its destination is never written after
    // this returns true. Tunnelled requests are not withdrawn here (their deadline ends them).
    bool cancel(RequestHandle handle) override;
    // One tunnelled request at a time: the link carries one unacknowledged message anyway.
    void setMaxAsyncReads(int32_t) override {}
    const char* errorText() override { return streamErrorText(); }
    const char* statusText(int32_t code) override;
    bool isOpen() override { return streamOpen(); }

    static constexpr int32_t kNativeLimit = 0x8000;
    static constexpr int32_t kMaxReadCount = 126;
    static constexpr int32_t kMaxWriteCount = 127;
    // Messages that can be queued or awaiting replies at once; beyond, operations are refused
    // with 16 as when the request records run out.
    static constexpr int32_t kMessageSlots = 32;

  protected:
    // Wraps the PDU in a tunnel message; key 0.
    int32_t transmit(const RouteEntry* route, int32_t length, const uint8_t* pdu) override;
    // Tunnelled replies all carry key 0: one that cannot answer the request in flight (a reply
    // frame the device sent twice, a late one) is refused rather than taken for it.
    bool replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply) override;
    void onIdle() override;
    bool onReceive(int32_t length, const uint8_t* bytes) override;
    // A tunnelled request expired: its message leaves the link (it is never sent again), and
    // the next one waits until a reply that may still come for it has come and gone.
    void onRequestTimeout() override;
    bool transmitHeld() override;

  private:
    void linkItem(uint8_t c) override;
    void frame(uint8_t sequence, const uint8_t* drops, int dropCount, const uint8_t* body,
               int length) override;
    void badFrame() override;

    // Takes a free message for the route, or null when none is left.
    symax::Message* takeMessageLocked(const RouteEntry* route);
    RequestHandle queueNative(symax::Message* m, EventHandle event);
    // Takes a message for the route, lets `fill` write its body, count and destination with
    // the next transaction number, and queues it; without an event it waits and collects.
    RequestHandle submitNative(const RouteEntry* route, EventHandle event,
                               const std::function<void(symax::Message*)>& fill);
    void startNextLocked();
    // Sends the message's frame; false (and the message finished with `status`) when the port
    // refuses it.
    bool sendFrameLocked(symax::Message* m);
    void finishLocked(symax::Message* m, int32_t linkStatus, int32_t result);
    void releaseLocked(symax::Message* m);
    symax::Message* lookupLocked(RequestHandle handle);
    bool routeMatches(const symax::Message& m, const uint8_t* drops, int count) const;
    void sendControl(uint8_t c);
    void withdrawTunnelLocked();

    const bool netToNet_;
    const bool priority_;
    const bool crc_;

    std::mutex linkLock_;  // the lists, the in-flight slot, the toggle, every message's state
    uint8_t toggle_ = 0;
    uint8_t nextTransaction_ = 1;
    symax::MessageList awaiting_;  // acknowledged, waiting for their replies, newest first
    symax::MessageList pending_;   // waiting to be sent, oldest first
    symax::MessageList done_;      // finished, waiting for collect
    symax::MessageList free_;
    symax::Message* inFlight_ = nullptr;
    std::vector<std::unique_ptr<symax::Message>> messages_;
    uint8_t frame_[symax::kMaxFrame];

    // Stream thread only.
    symax::FrameReader reader_;
    uint8_t lastAck_ = symax::kNak;  // what a DLE ENQ from the device is answered with
    // The sequence character of the last frame taken from the device: a frame carrying it
    // again is the device repeating itself (our acknowledgement went astray).
    uint8_t lastSequence_ = 0;

    // After a tunnelled timeout: the line must fall quiet, and either the late reply has been
    // seen (and dropped, nothing being in flight) or twice the request's timeout has passed
    // since it went out, as on the serial Modbus lines. A quiet gap alone would let a device
    // slower than the timeout answer the next request with the expired one's values.
    QuietGap gap_;
    std::atomic<bool> holding_{false};
    std::atomic<bool> lateReplySeen_{false};
    std::atomic<uint32_t> holdUntil_{0};
};

}  // namespace engine
