// Status codes of finished and refused requests. 1..255 are a device's Modbus exception codes;
// the engine's own codes follow. A request is unfinished only while it is queued or in flight
// (kStatusQueued); once finished it may carry any code, 37, 38, 39, 256..260 and 400 + n
// included.
#pragma once
#include <cstdint>

namespace engine {

enum StatusCode : int32_t {
    kStatusOk = 0,
    kStatusQueueFull = 16,     // no free request record
    kStatusOverSize = 17,      // PDU longer than 256 bytes
    kStatusTimedOut = 18,      // no reply before the deadline
    kStatusOverRange = 19,     // count or address outside the operation's range
    kStatusInvalidReply = 20,  // reply does not match the request
    kStatusQueued = 35,        // queued or in flight
    kStatusGeneralFault = 37,  // tunnelled request refused; also an unknown request handle
    kStatusNotOpen = 38,       // transport not open
    kStatusTransmitFull = 39,  // transport's transmit buffer full
    // Past the exception codes: what the transport knows about a request that got no reply.
    kStatusConnectionRefused = 256,  // the TCP peer refused the connection
    kStatusConnectionReset = 257,    // the TCP connection was reset or aborted
    kStatusConnectionClosed = 258,   // the TCP peer closed the connection
    kStatusHostUnreachable = 259,    // no route to the TCP peer
    kStatusPortUnavailable = 260,    // the serial port went away; the stream reopens it
    kSyMaxStatusBase = 400,          // 400 + n: Sy/Max error code n
};

// Request handles are never below this; smaller return values are refusal codes.
constexpr int64_t kFirstRequestHandle = 48;

}  // namespace engine
