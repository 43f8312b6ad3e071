#include "desktop/engine/internal/serial_stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "desktop/engine/internal/quiet_gap.h"
#include "desktop/engine/status_codes.h"
#include "platform/error_text.h"
#include "platform/tick.h"

namespace engine {

namespace {

platform::Parity parityOf(int32_t code) {
    switch (code) {
        case 1:
            return platform::Parity::kOdd;
        case 2:
            return platform::Parity::kEven;
        default:
            return platform::Parity::kNone;
    }
}

// The causes a user can act on, said beside the plain "Could not open serial port".
constexpr const char* kPortInUseText =
    "Could not open serial port: it is in use by another program";
constexpr const char* kPortLostText = "Serial port not available: waiting for it to return";

}  // namespace

SerialStream::SerialStream(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                           int32_t stopBits, int32_t readChunk, int32_t rtsMode)
    : portName_(portName ? portName : ""),
      // Output paced by CTS, no XON/XOFF.
      line_{baud, dataBits, parityOf(parity), stopBits == 2 ? 2 : 1, true, false},
      readChunk_(readChunk < 8 ? 8 : readChunk),
      rtsMode_(rtsMode) {}

SerialStream::~SerialStream() {
    close();
}

platform::SerialHandle SerialStream::openPort() {
    // The port is this stream's alone, as long as it is open.
    int err = 0;
    platform::SerialHandle port = platform::SerialOpenKeepLine(platform::ResolvePortName(portName_),
                                                               platform::Access::kReadWrite, &err);
    bool inUse = port == platform::kInvalidSerial && platform::SerialHeldElsewhere(err);
    if (port != platform::kInvalidSerial && !platform::SerialLockExclusive(port)) {
        platform::SerialClose(port);
        port = platform::kInvalidSerial;
        inUse = true;
    }
    if (port == platform::kInvalidSerial) {
        setErrorText(inUse ? kPortInUseText : "Could not open serial port");
        return port;
    }
    if (int rc = platform::SerialConfigure(port, line_); rc != 0) {
        char text[kErrorTextSize];
        platform::SystemErrorText(rc, text, sizeof text);
        setErrorText(text);
        platform::SerialClose(port);
        return platform::kInvalidSerial;
    }
    platform::SerialSetDtr(port, true);
    if (rtsMode_ == kRtsToggle) {
        if (!platform::SerialEnableRs485(port)) platform::SerialSetRts(port, true);
    } else if (rtsMode_ == kRtsOn) {
        platform::SerialSetRts(port, true);
    }
    platform::SerialFlush(port);
    return port;
}

bool SerialStream::open() {
    close();
    platform::SerialHandle port = openPort();
    if (port == platform::kInvalidSerial) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        transmitCount_ = 0;
        writeIdle_ = true;
    }
    for (auto& buffer : readBuffers_)
        if (!buffer) buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(readChunk_));
    port_ = port;
    stop_ = false;
    bool started = wake_.ok();
    if (started) {
        try {
            thread_ = std::thread(&SerialStream::run, this);
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        setErrorText("Failed to create polling thread");
        port_ = platform::kInvalidSerial;
        platform::SerialClose(port);
        return false;
    }
    return true;
}

void SerialStream::close() {
    if (thread_.joinable()) {
        stop_ = true;
        wake_.Signal();
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(lock_);
    platform::SerialHandle port = port_.exchange(platform::kInvalidSerial);
    if (port != platform::kInvalidSerial) platform::SerialClose(port);
    transmitCount_ = 0;
    writeIdle_ = true;
    lost_ = false;
}

int32_t SerialStream::sendBytes(int32_t length, const uint8_t* bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    if (port_.load() == platform::kInvalidSerial)
        return lost_ ? -kStatusPortUnavailable : -kStatusNotOpen;
    if (length < 0 || transmitCount_ + static_cast<uint32_t>(length) > kTransmitBufferSize)
        return -kStatusTransmitFull;
    std::memcpy(transmit_ + transmitCount_, bytes, static_cast<size_t>(length));
    transmitCount_ += static_cast<uint32_t>(length);
    if (writeIdle_) {
        // Start the write here; whatever the port does not take now the thread finishes, and
        // bytes queued meanwhile join that write.
        writeIdle_ = false;
        writeLocked();
        if (!writeIdle_) wake_.Signal();
    }
    return 0;
}

void SerialStream::writeLocked() {
    int err = 0;
    long n =
        transmitCount_ ? platform::SerialWrite(port_.load(), transmit_, transmitCount_, &err) : 0;
    if (n < 0) {
        // The port refused the bytes: drop them rather than retry forever; the requests they
        // carried time out.
        n = transmitCount_;
    }
    std::memmove(transmit_, transmit_ + n, transmitCount_ - static_cast<uint32_t>(n));
    transmitCount_ -= static_cast<uint32_t>(n);
    if (transmitCount_ == 0) writeIdle_ = true;
}

void SerialStream::portGone(platform::SerialHandle port) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        lost_ = true;
        port_ = platform::kInvalidSerial;
        // Bytes for the old port mean nothing to the device that comes back.
        transmitCount_ = 0;
        writeIdle_ = true;
    }
    // Closed at once: a device that comes back under the same name must not find it held.
    platform::SerialClose(port);
    setErrorText(kPortLostText);
}

platform::SerialHandle SerialStream::reopenLost() {
    platform::SerialHandle port = openPort();
    if (port == platform::kInvalidSerial) {
        setErrorText(kPortLostText);
        return port;
    }
    std::lock_guard<std::mutex> guard(lock_);
    port_ = port;
    lost_ = false;
    setErrorText("No Error");
    return port;
}

int SerialStream::holdFor(int32_t due) const {
    if (due < 2) return 0;
    const int64_t us = int64_t{due - 1} * platform::CharTimeMicros(line_);
    return static_cast<int>(std::min<int64_t>(us / 1000, QuietGap::gapMsFor(line_.baud)));
}

void SerialStream::run() {
    platform::SerialHandle port = port_.load();
    int current = 0;
    uint32_t lastIdle = platform::TickMs();
    uint32_t lastReopen = lastIdle;
    uint32_t holdFrom = 0;
    int holdMs = 0;  // the port is not read until holdMs after holdFrom
    while (!stop_) {
        bool writing;
        {
            std::lock_guard<std::mutex> guard(lock_);
            writing = !writeIdle_;
        }
        const bool havePort = port != platform::kInvalidSerial;
        const int held = holdMs - static_cast<int>(platform::TickMs() - holdFrom);
        const bool holding = havePort && held > 0;
        platform::WaitItem items[2] = {
            platform::WaitItem::OnWake(wake_),
            platform::WaitItem::OnSerial(port, havePort && !holding, writing)};
        const bool watchPort = havePort && (items[1].wantRead || items[1].wantWrite);
        // Idle ticks come at the read interval, between 10 and 100 ms: link layers that poll
        // (every 50 ms on Sy/Max) set a short one.
        const int idleMs = std::clamp(static_cast<int>(readInterval_.load()), 10, kIdleIntervalMs);
        int waited = static_cast<int>(platform::TickMs() - lastIdle);
        int timeout = waited >= idleMs ? 0 : idleMs - waited;
        if (holding && held < timeout) timeout = held;
        platform::WaitAny(items, watchPort ? 2 : 1, timeout);
        if (items[0].readable) wake_.Drain();
        bool received = false;
        if (watchPort && items[1].wantRead && items[1].readable) {
            // Everything the port has, a read chunk at a time, up to a bound that lets writes
            // and idle ticks in between however fast the bytes come.
            int32_t taken = 0;
            for (;;) {
                int err = 0;
                long n = platform::SerialRead(port, readBuffers_[current].get(),
                                              static_cast<size_t>(readChunk_), &err);
                if (n > 0) {
                    // The other buffer takes the next read while this one is being handled.
                    uint8_t* finished = readBuffers_[current].get();
                    current ^= 1;
                    onReceive(static_cast<int32_t>(n), finished);
                    received = true;
                    taken += static_cast<int32_t>(n);
                    if (n == readChunk_ && taken < kMostReadPerWake) continue;
                } else if (n < 0 || (items[1].failed && !received)) {
                    // A hang-up or a failing read: the device went away (unplugged, its path
                    // re-created). It is reopened by name at the idle ticks until it is back.
                    portGone(port);
                    port = platform::kInvalidSerial;
                }
                break;
            }
            if (received) {
                holdMs = holdFor(bytesDue());
                holdFrom = platform::TickMs();
            }
        }
        if (port != platform::kInvalidSerial && watchPort && items[1].wantWrite &&
            items[1].writable) {
            std::lock_guard<std::mutex> guard(lock_);
            writeLocked();
        }
        if (received || static_cast<int>(platform::TickMs() - lastIdle) >= idleMs) {
            lastIdle = platform::TickMs();
            // Reopened at most every kIdleIntervalMs, however short the read interval.
            if (port == platform::kInvalidSerial &&
                static_cast<int>(lastIdle - lastReopen) >= kIdleIntervalMs) {
                lastReopen = lastIdle;
                port = reopenLost();
            }
            onIdle();
        }
    }
}

}  // namespace engine
