/*
 * Moves bytes through a serial port on the caller's own thread, with no buffer or thread behind
 * it. SioOpen makes the record that the other calls take, _setuart may then change the line, and
 * SioClose ends the record's life. Reads and writes share one loop, Transfer, which tries the port
 * first and waits only when it moves nothing. No lock guards the record, so calls on one port must
 * not overlap.
 */
#include "fieldbus/simple_port.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <string>

#include "platform/error_text.h"
#include "platform/serial_port.h"
#include "platform/wait.h"

namespace fieldbus {

struct SimplePort {
    platform::SerialHandle handle = platform::kInvalidSerial;
    uint64_t offset = 0;  // running count of bytes moved
    // Holds the text of the last _setuart that failed; a later success does not clear it.
    char errorText[96] = {};
};

namespace {

using Clock = std::chrono::steady_clock;

// Kinds without a status of their own, a busy port for example if it is classed apart, end as
// SIO_FAILURE.
int OpenStatus(int err) {
    switch (platform::ClassifyError(err)) {
        case platform::ErrorKind::kNotFound:
            return SIO_NOT_FOUND;
        case platform::ErrorKind::kAccessDenied:
            return SIO_ACCESS_DENIED;
        case platform::ErrorKind::kNoMemory:
            return SIO_NO_MEMORY;
        default:
            return SIO_FAILURE;
    }
}

// Turns centiseconds into milliseconds, keeping -1 as "no limit": 5 gives 50, while 0 and
// negatives below -1 give 1.
int LimitMs(int timeout) {
    if (timeout == -1) return -1;
    if (timeout <= 0) return 1;
    return timeout * 10;
}

// Moves bytes until `count` are done or the time limit passes.
int Transfer(SimplePort* port, int timeout, uint8_t* in, const uint8_t* out, unsigned count,
             unsigned* moved) {
    // Stored before the handle check, so a call on a bad handle also reports 0 bytes.
    if (moved) *moved = 0;
    if (!port || port->handle == platform::kInvalidSerial) return SIO_BAD_HANDLE;
    int limit = LimitMs(timeout);
    // One deadline covers the whole transfer, however many pieces it takes. Without a limit it is
    // simply the current time and is not looked at again, because the check below needs limit >=
    // 0.
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit < 0 ? 0 : limit);
    unsigned done = 0;
    int status = SIO_OK;
    while (done < count) {
        int err = 0;
        // The pointer that is set picks the direction: in for a read, otherwise out for a write.
        long n = in ? platform::SerialRead(port->handle, in + done, count - done, &err)
                    : platform::SerialWrite(port->handle, out + done, count - done, &err);
        if (n < 0) {
            status = platform::ClassifyError(err) == platform::ErrorKind::kBadHandle
                         ? SIO_BAD_HANDLE
                         : SIO_FAILURE;
            break;
        }
        // Progress skips the clock, so bytes that are ready keep moving even after the deadline;
        // time is checked only once the port has nothing to give or take.
        if (n > 0) {
            done += static_cast<unsigned>(n);
            continue;
        }
        int wait = -1;
        if (limit >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            // Rounded up, so 1500 us left waits 2 ms. Rounding down would turn the last fraction
            // of a millisecond into zero waits and a busy loop.
            wait = static_cast<int>((left.count() + 999) / 1000);
        }
        platform::WaitItem item =
            platform::WaitItem::OnSerial(port->handle, in != nullptr, in == nullptr);
        // The result of a plain timeout is not handled here: the loop tries the port once more and
        // then leaves through the deadline check.
        int ready = platform::WaitAny(&item, 1, wait);
        if (ready > 0 && item.failed) {
            // A hung-up line: reads see the end of the stream, writes fail.
            long again =
                in ? platform::SerialRead(port->handle, in + done, count - done, &err) : -1;
            // Bytes that arrived before the hang-up are still delivered; the end of the stream is
            // reported once a read brings nothing more.
            if (again > 0) {
                done += static_cast<unsigned>(again);
                continue;
            }
            status = in ? SIO_END_OF_FILE : SIO_FAILURE;
            break;
        }
    }
    // Bytes moved before an error or timeout count too, so a caller can get a failure status
    // together with a count above 0.
    port->offset += done;
    if (moved) *moved = done;
    // An error found in the loop outranks the timeout. A count of 0 skips the loop and returns
    // SIO_OK.
    if (status == SIO_OK && done < count) status = SIO_TIMEOUT;
    return status;
}

}  // namespace

int SioOpen(const char* name, int mode, SimplePort** port) {
    // Cleared first, so the caller holds a null port after every failure that follows.
    if (port) *port = nullptr;
    if (!name || !port) return SIO_NOT_FOUND;
    std::string path = platform::ResolvePortName(name);
    if (!platform::IsDevicePath(path)) return SIO_NOT_FOUND;
    auto* p = new (std::nothrow) SimplePort;
    if (!p) return SIO_NO_MEMORY;
    platform::Access access = platform::Access::kReadWrite;
    // Only the low two bits matter: 1 reads, 2 writes, and both 0 and 3 keep read and write
    // access.
    if ((mode & 3) == 1) access = platform::Access::kRead;
    if ((mode & 3) == 2) access = platform::Access::kWrite;
    int err = 0;
    p->handle = platform::SerialOpenKeepLine(path, access, &err);
    if (p->handle == platform::kInvalidSerial) {
        delete p;
        return OpenStatus(err);
    }
    *port = p;
    return SIO_OK;
}

int _setuart(SimplePort* port, long baud, int dataBits, int stopBits, int parity, int flags) {
    if (!port || port->handle == platform::kInvalidSerial) return SIO_BAD_HANDLE;
    platform::SerialLine line;
    // Starts from the port's present line, so that a parity code not listed below leaves the
    // parity as it is.
    if (int err = platform::SerialGetLine(port->handle, &line); err != 0) {
        std::snprintf(port->errorText, sizeof port->errorText,
                      "GetCommState (in _setuart (in nt_sio)) returned failure: %ld\n",
                      static_cast<long>(err));
        return SIO_FAILURE;
    }
    line.baud = static_cast<int>(baud);
    line.dataBits = dataBits;
    line.stopBits = stopBits == 2 ? 2 : 1;
    switch (parity) {
        case 0:
            line.parity = platform::Parity::kNone;
            break;
        case 1:
            line.parity = platform::Parity::kEven;
            break;
        case 2:
            line.parity = platform::Parity::kOdd;
            break;
        case 5:
            line.parity = platform::Parity::kSpace;
            break;
        case 6:
            line.parity = platform::Parity::kMark;
            break;
        default:
            break;
    }
    line.xonXoff = (flags & 1) != 0;
    line.ctsFlow = (flags & 2) != 0;
    // A rate of 0 or 9 data bits never reaches the port; it takes the same error path as a refusal
    // by the port, with a matching error code in the text.
    int err = (baud > 0 && dataBits >= 5 && dataBits <= 8)
                  ? platform::SerialConfigure(port->handle, line)
                  : platform::ErrorCodeFor(platform::ErrorKind::kInvalidArgument);
    if (err != 0) {
        std::snprintf(port->errorText, sizeof port->errorText,
                      "SetCommState (in _setuart (in nt_sio)) returned failure: %ld\n",
                      static_cast<long>(err));
        return SIO_FAILURE;
    }
    // RTS is raised by hand only when the CTS/RTS handshake is off; with it on, the line is left
    // to the handshake.
    if (!line.ctsFlow) platform::SerialSetRts(port->handle, true);
    platform::SerialSetDtr(port->handle, true);
    return SIO_OK;
}

// The pointer leads into the record itself, so it is good until SioClose frees it, and the next
// failing _setuart overwrites the text.
const char* SioErrorText(const SimplePort* port) {
    return port ? port->errorText : "";
}

// The buffer must not be null when count is above 0, since Transfer knows a read by its non-null
// input pointer.
int SioRead(SimplePort* port, int timeout, void* buffer, unsigned count, unsigned* moved) {
    return Transfer(port, timeout, static_cast<uint8_t*>(buffer), nullptr, count, moved);
}

int SioWrite(SimplePort* port, int timeout, const void* buffer, unsigned count, unsigned* moved) {
    return Transfer(port, timeout, nullptr, static_cast<const uint8_t*>(buffer), count, moved);
}

int SioClose(SimplePort* port) {
    if (!port) return SIO_BAD_HANDLE;
    // The record is freed only after the port has closed, so after SIO_BAD_HANDLE the caller's
    // non-null pointer is still valid.
    if (platform::SerialCloseChecked(port->handle) != 0) return SIO_BAD_HANDLE;
    delete port;
    return SIO_OK;
}

}  // namespace fieldbus
