// Options that callers may change between operations.
#include "fieldbus/internal/link_handle.h"
#include "fieldbus/internal/serial_link.h"
#include "fieldbus/link.h"

namespace fieldbus {

// Socket kinds ignore the line parameters and take only the timeout.
int SetPortParams(LinkHandle* h, int baud, int parity, int stopBits, int timeout, int dataBits) {
    if (!HandleValid(h)) return 0;
    switch (h->kind) {
        case LINK_SYMAX:
        case LINK_GATEWAY:
        case LINK_MODBUS_RTU:
        case LINK_MODBUS_ASCII:
            if (!SerialSetLine(h, baud, parity, stopBits, dataBits)) {
                // Returning here leaves the previous replyTimeout in place.
                SetErrorText(h, "Port refused %d baud, %d data bits, %d stop bits", baud, dataBits,
                             stopBits);
                return 0;
            }
            break;
        default:
            break;
    }
    // Counted in units of 10 ms: 50 gives a reply 500 ms.
    h->replyTimeout = static_cast<uint16_t>(timeout);
    return 1;
}

int SetLinkOptions(LinkHandle* h, int crcCheck, int priority) {
    if (!HandleValid(h)) return 0;
    h->crcCheck = crcCheck ? 1 : 0;
    h->priority = priority ? 1 : 0;
    return 1;
}

int SetReplyTimeout(LinkHandle* h, int centiseconds) {
    if (!HandleValid(h)) return 0;
    // A deadline already computed keeps its value; the next ReplyDeadline or TcpReplyDeadline uses
    // this one.
    h->replyTimeout = static_cast<uint16_t>(centiseconds);
    return 1;
}

int SetIdleCallback(LinkHandle* h, IdleCallback callback, uintptr_t argument) {
    if (!HandleValid(h)) return 0;
    h->idle = callback;  // nullptr is the default callback, which always returns 1
    h->idleArg = argument;
    return 1;
}

int SetTransnum(LinkHandle* h, int n) {
    if (!HandleValid(h)) return 0;
    // Stored one below n in 16 bits, so 1 stores 0 and 0 wraps to 65535. Other kinds ignore n and
    // still return 1.
    if (h->kind == LINK_MODBUS_TCP) h->transaction = static_cast<uint16_t>(n - 1);
    return 1;
}

// Hands out the handle's own text, not a copy, so the pointer must not be used after CloseLink.
const char* LinkErrorText(const LinkHandle* h) {
    if (!HandleValid(h)) return "Handle not valid";
    return h->errorText;
}

}  // namespace fieldbus
