// The request queue behind every connection class: operations build a Modbus PDU into one of a
// small pool of recycled records and queue it; dispatch() hands it to the class's transmit();
// the stream thread finishes it through completeReply() or expireRequests().
//
// Lock order: a caller's lock, then this object's lock, then the stream's transmit lock
// (transmit() runs with this lock held). Events are set with this lock held.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop/engine/internal/modbus_request.h"
#include "desktop/engine/plc_connection.h"
#include "desktop/engine/wire_tap.h"

namespace engine {

class ModBusBase : public PLCConnection {
  public:
    ModBusBase();
    ~ModBusBase() override;
    ModBusBase(const ModBusBase&) = delete;
    ModBusBase& operator=(const ModBusBase&) = delete;

    RequestHandle readCoils(int32_t timeout, const RouteEntry* route, int32_t count, int32_t first,
                            uint8_t* destination, EventHandle event) override;
    RequestHandle readInputs(int32_t timeout, const RouteEntry* route, int32_t count, int32_t first,
                             uint8_t* destination, EventHandle event) override;
    RequestHandle readHoldingRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                       int32_t first, uint16_t* destination,
                                       EventHandle event) override;
    RequestHandle readInputRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                     int32_t first, uint16_t* destination,
                                     EventHandle event) override;
    RequestHandle readFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                  int32_t count, int32_t first, uint16_t* destination,
                                  EventHandle event) override;
    RequestHandle readExceptionStatus(int32_t timeout, const RouteEntry* route,
                                      uint8_t* destination, EventHandle event) override;
    RequestHandle diagnose(int32_t timeout, const RouteEntry* route, uint16_t subfunction,
                           uint16_t data, uint16_t* destination, EventHandle event) override;
    RequestHandle writeCoil(int32_t timeout, const RouteEntry* route, int32_t address, int32_t on,
                            EventHandle event) override;
    RequestHandle writeRegister(int32_t timeout, const RouteEntry* route, int32_t address,
                                uint16_t value, EventHandle event) override;
    RequestHandle writeCoils(int32_t timeout, const RouteEntry* route, int32_t count, int32_t first,
                             const uint8_t* values, EventHandle event) override;
    RequestHandle writeRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                 int32_t first, const uint16_t* values, EventHandle event) override;
    RequestHandle writeFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                   int32_t count, int32_t first, const uint16_t* values,
                                   EventHandle event, uint8_t referenceType) override;

    int32_t collect(RequestHandle handle, int32_t* status, RouteEntry* route) override;
    // Values below 1 are taken as 1: with none in flight nothing would ever be sent.
    void setMaxAsyncReads(int32_t n) override;
    const char* errorText() override;
    const char* statusText(int32_t code) override;
    int32_t addRequestSlots(int32_t n) override;
    void onRequestTimeout() override;
    bool isOpen() override;
    WireTap* wireTap() override { return &tap_; }
    // The tap, for the framing code and the receivers that hand frames to this connection.
    WireTap& tap() { return tap_; }

    // Sends any PDU: `function` and `length` bytes of data. The reply's data comes back into the
    // same buffer, decoded as for the operation of that function code, never past `length`
    // bytes.
    virtual RequestHandle sendPdu(int32_t timeout, const RouteEntry* route, uint8_t function,
                                  int32_t length, uint8_t* data, EventHandle event);

    // Called by the receivers with a reply PDU (address, function, data; no check bytes) and,
    // for the tap, the whole frame as it came off the wire (null when there is none).
    void completeReply(int32_t key, int32_t length, const uint8_t* reply,
                       const uint8_t* wire = nullptr, int32_t wireLength = 0);
    // Whether a request in flight with this key would take this reply (address first, no check
    // bytes), for a receiver choosing between overlapping candidate frames.
    bool awaitsReply(int32_t key, int32_t length, const uint8_t* reply);
    // Called by the stream thread's idle tick: finishes overdue requests with status 18.
    void expireRequests();

  protected:
    // Finishes every in-flight request with this key with `status` instead of a reply, for
    // link layers that learn of a failure themselves (a refusal, a link timeout, 400 + n).
    void failInFlight(int32_t key, int32_t status);
    // Finishes every request in flight with `status` (a transport that lost the connection they
    // were sent on).
    void failAllInFlight(int32_t status);
    // Frames and sends one PDU; returns the matching key (0 or more) or -38 / -39.
    virtual int32_t transmit(const RouteEntry* route, int32_t length, const uint8_t* pdu);
    // Whether a reply with a matching key can answer this request at all. Serial framings
    // match every reply with key 0, so they refuse here what belongs to another request (a
    // late reply); a refused reply leaves the request in flight.
    virtual bool replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply);
    // The status of a request whose deadline passed: 18, or a transport's known reason why no
    // reply can come. Runs with the lock held.
    virtual int32_t timeoutStatus();
    // True while the link must not carry a new request (a serial line that is not yet quiet
    // after a timeout). Pending requests then wait for the next idle tick; the one next in line
    // has its reply timeout running meanwhile, and times out unsent when it runs out.
    virtual bool transmitHeld();
    // Called on the requesting thread before a request is queued, with no lock held.
    virtual void onCallerRequest() {}
    // Requests in flight; for the hooks above and onRequestTimeout(), which run with the lock
    // held.
    int32_t inFlightLocked() const { return inFlightCount_; }
    // For onRequestTimeout(): the tick at which twice the timed-out request's timeout has
    // passed since it went out (a serial line waits no longer for its late reply).
    uint32_t lateReplyGuardEnd() const { return lateReplyGuardEnd_; }
    uint32_t lateReplySentAt() const { return lateReplySentAt_; }  // when it went out

  private:
    // Queues a request built in `pdu` and returns its handle or a refusal code (16, 17); a
    // synchronous call waits and returns the count or the negated status. Synchronous calls
    // wait on an event of their own (on the caller's stack) rather than one shared by the
    // connection: two threads calling synchronously at once would otherwise reset or consume
    // each other's wake-up.
    RequestHandle submit(int32_t timeout, const RouteEntry* route, int32_t length,
                         const uint8_t* pdu, void* data, int32_t capacity, EventHandle event);
    RequestHandle enqueue(int32_t timeout, const RouteEntry* route, int32_t length,
                          const uint8_t* pdu, void* data, int32_t capacity, EventHandle event);
    void dispatchLocked();
    void finishLocked(ModbusRequest* r);
    ModbusRequest* lookupLocked(RequestHandle handle) const;
    // Why a reply that finished no request was dropped, for the tap: `refused` is a request in
    // flight with its key that the reply cannot answer, or null.
    traffic::DropReason unmatchedReasonLocked(int32_t key, const ModbusRequest* refused,
                                              const uint8_t* reply) const;

    RequestList pending_;
    RequestList inFlight_;
    RequestList done_;
    RequestList free_;
    int32_t inFlightCount_ = 0;
    uint32_t lateReplyGuardEnd_ = 0;
    uint32_t lateReplySentAt_ = 0;
    std::mutex lock_;
    int32_t maxInFlight_ = 1;
    WireTap tap_;
    // For the tap's reasons: the key of the last answered request, and whether a request has
    // timed out since (a reply matching nothing is then taken as late, else as a duplicate).
    int32_t lastAnsweredKey_ = -1;
    bool timedOutSinceAnswer_ = false;

    std::vector<std::unique_ptr<ModbusRequest[]>> blocks_;
    std::vector<ModbusRequest*> slots_;  // by slot number, for handle lookup
};

}  // namespace engine
