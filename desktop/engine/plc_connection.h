// The one interface through which the desktop tool talks to a controller. Operations are
// asynchronous: the caller passes a manual-reset event (reset by the caller beforehand), gets a
// request handle, waits for the event and takes the result with collect(). Passing
// kSynchronous instead of an event makes the call wait and return the result itself.
#pragma once
#include <cstdint>

#include "platform/event.h"

namespace engine {

class WireTap;

// Up to 32 drop numbers 0..255 ended by -1. A Modbus connection uses entry 0, the slave
// address (unit identifier on Modbus TCP).
constexpr int kRouteEntries = 33;
using RouteEntry = int32_t;

// A manual-reset event that the engine sets when a request finishes.
using EventHandle = platform::Event*;
// The invalid handle: the call is synchronous.
inline constexpr EventHandle kSynchronous = nullptr;

// What an operation returns. Asynchronous form: a request handle (kFirstRequestHandle or more)
// or a refusal code (16, 17, 19) when nothing was queued. Synchronous form: the item count when
// the request succeeded, else the negated status (refusals included).
using RequestHandle = int64_t;

class PLCConnection {
  public:
    virtual ~PLCConnection();

    virtual RequestHandle readCoils(int32_t timeout, const RouteEntry* route, int32_t count,
                                    int32_t first, uint8_t* destination, EventHandle event);
    virtual RequestHandle readInputs(int32_t timeout, const RouteEntry* route, int32_t count,
                                     int32_t first, uint8_t* destination, EventHandle event);
    virtual RequestHandle readHoldingRegisters(int32_t timeout, const RouteEntry* route,
                                               int32_t count, int32_t first, uint16_t* destination,
                                               EventHandle event);
    virtual RequestHandle readInputRegisters(int32_t timeout, const RouteEntry* route,
                                             int32_t count, int32_t first, uint16_t* destination,
                                             EventHandle event);
    virtual RequestHandle readFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                          int32_t count, int32_t first, uint16_t* destination,
                                          EventHandle event);
    virtual RequestHandle readExceptionStatus(int32_t timeout, const RouteEntry* route,
                                              uint8_t* destination, EventHandle event);
    // The subfunction and data words travel as given: the caller supplies them in wire order.
    virtual RequestHandle diagnose(int32_t timeout, const RouteEntry* route, uint16_t subfunction,
                                   uint16_t data, uint16_t* destination, EventHandle event);
    // Only the low byte of `on` is tested.
    virtual RequestHandle writeCoil(int32_t timeout, const RouteEntry* route, int32_t address,
                                    int32_t on, EventHandle event);
    virtual RequestHandle writeRegister(int32_t timeout, const RouteEntry* route, int32_t address,
                                        uint16_t value, EventHandle event);
    // A value sets its coil only when it equals 1.
    virtual RequestHandle writeCoils(int32_t timeout, const RouteEntry* route, int32_t count,
                                     int32_t first, const uint8_t* values, EventHandle event);
    virtual RequestHandle writeRegisters(int32_t timeout, const RouteEntry* route, int32_t count,
                                         int32_t first, const uint16_t* values, EventHandle event);
    virtual RequestHandle writeFileRecords(int32_t timeout, const RouteEntry* route, int32_t file,
                                           int32_t count, int32_t first, const uint16_t* values,
                                           EventHandle event, uint8_t referenceType);

    // Takes a finished request: copies its status and route (kRouteEntries, may be null) and
    // returns its item count; returns -1 and leaves the request in place while unfinished.
    // The route comes back normalised: every entry after the first -1 is -1, whatever the
    // caller's array held there, so compare routes only up to and including the terminator
    // (or normalise your own the same way before comparing whole arrays).
    virtual int32_t collect(RequestHandle handle, int32_t* status, RouteEntry* route);
    // Withdraws a request that has not finished: true when it is gone and its destination will
    // never be written; false when the connection cannot (the caller then waits and collects).
    virtual bool cancel(RequestHandle handle);
    virtual void setMaxAsyncReads(int32_t n);
    // Between holdSends(true) and holdSends(false) requests are queued but not yet sent, so
    // that a batch made together leaves in one write where the transport allows; a no-op
    // elsewhere. Every hold must be followed by its release.
    virtual void holdSends(bool hold);
    // A thread that waits for its own replies may receive them itself where the transport
    // allows (Modbus TCP): one wake-up per reply instead of two. Between beginReading(), true
    // when granted, and endReading() the thread must wait only through waitAny() (else replies
    // to other threads' requests wait too) and must end the loan before any other wait.
    // Elsewhere beginReading() is false and waitAny() is platform::Event::WaitAny.
    virtual bool beginReading();
    virtual void endReading();
    // As platform::Event::WaitAny. Where the transport allows, a thread without a loan receives
    // while it waits here too, and the connection then keeps the input for it between its
    // waits: a thread that requests and waits in turn pays one wake-up per reply without
    // asking. Such a thread should wait for its replies here: a reply it waits for otherwise
    // (the event's own wait) is received only at the connection's next idle tick (within
    // 100 ms), though never reported as timed out for that.
    virtual int waitAny(platform::Event* const* events, int count, int timeoutMs);
    virtual const char* errorText();
    virtual const char* statusText(int32_t code);
    virtual int32_t addRequestSlots(int32_t n);
    virtual void onRequestTimeout();
    virtual bool isOpen();
    // The connection's wire tap (wire_tap.h), or null for a connection without one.
    virtual WireTap* wireTap();
};

}  // namespace engine
