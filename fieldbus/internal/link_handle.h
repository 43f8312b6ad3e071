// The connection record behind every link operation. Created zero-filled by an open, owned by
// the caller until CloseLink.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "fieldbus/link_tap.h"
#include "fieldbus/link_types.h"
#include "fieldbus/message_buffer.h"
#include "platform/handles.h"
#include "platform/printf_check.h"

namespace fieldbus {

constexpr uint32_t kLinkMagic = 0x10BABEEE;
constexpr size_t kErrorTextSize = 84;  // at most 83 characters and the terminator

// Framing used on a serial port.
enum Protocol : uint8_t {
    PROTO_NONE = 0,
    PROTO_SYMAX = 1,
    PROTO_GATEWAY = 2,
    PROTO_MODBUS_RTU = 5,
    PROTO_MODBUS_ASCII = 6,
};

// Byte machines run by a serial handle's reader/writer thread.
using ReceiveHandler = void (*)(LinkHandle* h, uint8_t byte);
using EndOfBurstHandler = void (*)(LinkHandle* h);
// The next byte to send, or a value of 256 or more when there is nothing to send.
using TransmitSource = unsigned (*)(LinkHandle* h);

struct SerialDriver;  // the reader/writer thread and port of a serial handle

struct LinkHandle {
    uint32_t magic = 0;
    uint32_t kind = 0;

    // Serial transport.
    SerialDriver* driver = nullptr;
    // Starts the writer when it is idle; set by the serial driver (tests may set their own).
    void (*kickWriter)(LinkHandle* h) = nullptr;
    Route route;
    Route lastGatewayRoute;
    ReceiveHandler receiveHandler = nullptr;
    EndOfBurstHandler endOfBurst = nullptr;
    uint16_t readChunk = 0;
    uint8_t protocol = PROTO_NONE;

    // Receive machine.
    int rxState = 0;
    uint16_t rxFlags = 0;
    MessageQueue rxQueue;
    MessageBuffer* rxBuffer = nullptr;
    uint16_t rxCursor = 0;
    uint16_t rxRoom = 0;
    uint16_t rxCheck = 0;
    // Bytes the frame being received still needs, as far as its machine can tell from what came
    // (0: unknown, or none). Reader thread only: it may leave the port alone while all but the
    // last of them are on their way.
    uint16_t rxBytesDue = 0;
    uint8_t ackChar = 0;
    uint8_t rxSeqOrAddr = 0;

    // Transmit machine.
    TransmitSource transmitSource = nullptr;
    uint16_t writeChunk = 0;
    int txState = 0;
    uint16_t txFlags = 0;
    MessageQueue txQueue;
    MessageBuffer* txBuffer = nullptr;
    uint16_t txCursor = 0;
    uint16_t txRoom = 0;
    uint16_t txCheck = 0;
    uint8_t expectedAck = 0;
    int enquiryCount = 0;
    int fillCount = 0;
    int retryCount = 0;

    std::atomic<uint16_t> awaitingReply{0};
    // Serial: when the reader last received a byte (the tick), and whether the last request
    // timed out, so that its late reply may still be on the line (serial_link.h says how long
    // the next request waits for it). RTU over TCP: the last request's reply did not come
    // whole, so the connection is reopened before the next request.
    std::atomic<uint32_t> lastByteTick{0};
    bool replyMayBeLate = false;
    uint32_t lateSentAt = 0;    // serial: the tick the timed-out request went out
    uint32_t lateGuardEnd = 0;  // serial: the tick after which a late reply is not waited for
    uint16_t transaction = 0;
    uint8_t netToNet = 0;
    uint16_t replyTimeout = 0;
    IdleCallback idle = nullptr;
    uintptr_t idleArg = 0;
    uint8_t priority = 0;
    // Read by the reader thread's machines while the caller may change them.
    std::atomic<uint8_t> crcCheck{0};
    std::atomic<uint8_t> expectedTransnum{0};

    // TCP transport.
    platform::Socket sock = platform::kInvalidSocket;
    uint32_t peerAddress = 0;  // IPv4, network order
    uint16_t peerPort = 0;

    LinkTrace trace;

    char errorText[kErrorTextSize] = {};
    std::mutex lock;  // guards the queues and the write buffer
};

bool HandleValid(const LinkHandle* h);
// Formats the handle's error text, cut to its 83 characters. The format is always our own.
void SetErrorText(LinkHandle* h, const char* format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
// Calls the idle callback (the default returns 1).
int CallIdle(LinkHandle* h);

}  // namespace fieldbus
