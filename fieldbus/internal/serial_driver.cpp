#include "fieldbus/internal/serial_driver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "fieldbus/internal/serial_link.h"
#include "platform/tick.h"

namespace fieldbus {

namespace {

using Clock = std::chrono::steady_clock;

uint16_t ChunkOf(uint16_t chunk) {
    return chunk == 0 || chunk > kChunkBufferSize ? kChunkBufferSize : chunk;
}

// Drops the bytes the port took, refills from the transmit source and marks a write pending
// when there is anything to send. Runs on the reader thread, the only user of the write buffer;
// transmit sources lock the handle themselves while they touch its transmit queue.
void WriterStep(LinkHandle* h, SerialDriver* d, uint16_t written) {
    if (written > d->writeLen) written = d->writeLen;
    std::memmove(d->writeBuf, d->writeBuf + written, d->writeLen - written);
    d->writeLen = static_cast<uint16_t>(d->writeLen - written);
    uint16_t chunk = ChunkOf(h->writeChunk);
    while (h->transmitSource && d->writeLen < chunk) {
        unsigned v = h->transmitSource(h);
        if (v >= 256) break;
        d->writeBuf[d->writeLen++] = static_cast<uint8_t>(v);
    }
    d->writeDone = 0;
    d->writePending = d->writeLen > 0;
}

// Hands the pending write to the port until it stops taking bytes; each completed write runs
// the writer step for the next chunk. A failed write stops the outgoing stream for good.
void ContinueWrite(LinkHandle* h, SerialDriver* d) {
    while (d->writePending && !d->draining && !d->writeFailed) {
        int err = 0;
        long n = platform::SerialWrite(d->port, d->writeBuf + d->writeDone,
                                       d->writeLen - d->writeDone, &err);
        if (n < 0) {
            d->writeFailed = true;
            return;
        }
        if (n == 0) return;  // the port is full: wait until it is writable
        d->writeDone = static_cast<uint16_t>(d->writeDone + n);
        if (d->writeDone == d->writeLen) {
            Clock::time_point now = Clock::now();
            if (d->lineFreeAt < now) d->lineFreeAt = now;
            d->lineFreeAt += std::chrono::microseconds(int64_t{d->charMicros.load()} * d->writeLen);
            d->draining = true;
            return;
        }
    }
}

// The line has sent the last write: the writer step takes the next chunk.
void WriteCompleted(LinkHandle* h, SerialDriver* d) {
    d->draining = false;
    WriterStep(h, d, d->writeLen);
    ContinueWrite(h, d);
}

// Milliseconds until `deadline`, rounded up so that the quiet time is never cut short.
int MillisUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>((left.count() + 999) / 1000);
}

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// A stop waits for the writer: what the machines have due (the acknowledgement of the last
// reply, a frame half sent) goes out first, within the bound that the detach set.
bool ReadyToStop(LinkHandle* h, SerialDriver* d) {
    if (!d->stop.load()) return false;
    if (d->writeFailed || NowUs() >= d->stopByUs.load()) return true;
    if (!d->writePending && !d->draining) {
        WriterStep(h, d, 0);
        ContinueWrite(h, d);
    }
    return !d->writePending && !d->draining;
}

// The last stretch of a frame is waited for on the port, awake: a thread just woken from a
// sleep answers the frame's end late, and the frame's end is what the caller waits for.
constexpr int64_t kAwakeBeforeDueUs = 1000;

// How long the reader may leave the port alone after a read. When the machine knows that the
// frame needs more bytes, all but the last of them cannot be in sooner than their character
// times, so one wake-up takes many bytes instead of one each; the last is waited for on the
// port, so the frame still ends as soon as it is in. The hold ends in whole milliseconds, a
// millisecond before those bytes are due, and never outlasts the quiet time, so a frame cut
// short, or a length read from a damaged header, still ends its burst at most one quiet time
// late.
std::chrono::milliseconds RestOfFrameHold(const LinkHandle* h, const SerialDriver* d) {
    if (h->rxBytesDue < 2) return std::chrono::milliseconds(0);
    const int64_t us = int64_t{h->rxBytesDue - 1} * d->charMicros.load() - kAwakeBeforeDueUs;
    const int64_t ms = std::clamp<int64_t>(us / 1000, 0, d->interCharMs.load());
    return std::chrono::milliseconds(ms);
}

void ReaderThread(LinkHandle* h) {
    SerialDriver* d = h->driver;
    const uint16_t readChunk = ChunkOf(h->readChunk);
    uint16_t burstBytes = 0;  // bytes of the read in progress
    Clock::time_point lastByte{};
    Clock::time_point holdUntil{};  // the port is not read before then (see RestOfFrameHold)
    bool holding = false;
    d->firstReadPosted.Set();
    while (!ReadyToStop(h, d)) {
        if (holding && Clock::now() >= holdUntil) holding = false;
        bool wantWrite = d->writePending && !d->draining && !d->writeFailed;
        const bool wantRead = !d->readFailed && !holding;
        platform::WaitItem items[2] = {platform::WaitItem::OnWake(d->wake), {}};
        if (wantRead || wantWrite)
            items[1] = platform::WaitItem::OnSerial(d->port, wantRead, wantWrite);
        Clock::time_point burstEnd = lastByte + std::chrono::milliseconds(d->interCharMs.load());
        int timeout = holding          ? MillisUntil(holdUntil)
                      : burstBytes > 0 ? MillisUntil(burstEnd)
                                       : -1;
        if (d->draining) {
            int untilFree = MillisUntil(d->lineFreeAt);
            if (timeout < 0 || untilFree < timeout) timeout = untilFree;
        }
        platform::WaitAny(items, 2, timeout);
        if (items[0].readable) d->wake.Drain();
        if (ReadyToStop(h, d)) break;

        if (wantRead && items[1].readable) {
            int err = 0;
            long n = platform::SerialRead(d->port, d->readBuf, readChunk - burstBytes, &err);
            if (n < 0 || (n == 0 && items[1].failed)) {
                d->readFailed = true;  // no further read: the incoming stream stops
            } else if (n > 0) {
                lastByte = Clock::now();
                h->lastByteTick.store(platform::TickMs());
                for (long i = 0; i < n; ++i)
                    if (h->receiveHandler) h->receiveHandler(h, d->readBuf[i]);
                burstBytes = static_cast<uint16_t>(burstBytes + n);
                if (burstBytes >= readChunk) burstBytes = 0;  // a full read ends no burst
                const auto hold = RestOfFrameHold(h, d);
                holding = hold.count() > 0;
                holdUntil = lastByte + hold;
            }
        }
        // Only a look at the port tells that the line stayed quiet: bytes held back are not
        // counted as silence.
        if (burstBytes > 0 && !holding &&
            Clock::now() >= lastByte + std::chrono::milliseconds(d->interCharMs.load())) {
            burstBytes = 0;
            if (h->endOfBurst) h->endOfBurst(h);
        }
        if (items[1].writable || items[1].failed) ContinueWrite(h, d);
        if (d->draining && Clock::now() >= d->lineFreeAt) WriteCompleted(h, d);
        if (d->kick.exchange(false)) {
            if (!d->writePending) WriterStep(h, d, 0);
            ContinueWrite(h, d);
        }
    }
    platform::SerialClose(d->port);
    d->running.store(false);
}

}  // namespace

// How long a closing link may still send what is due: an acknowledgement takes two characters.
constexpr int64_t kStopFlushUs = 250000;

void KickWriter(LinkHandle* h) {
    SerialDriver* d = h->driver;
    if (!d) return;
    d->kick.store(true);
    d->wake.Signal();
}

bool SerialAttach(LinkHandle* h, const char* portName) {
    if (!portName) return false;
    std::string path = platform::ResolvePortName(portName);
    if (!platform::IsDevicePath(path)) return false;
    auto* d = new SerialDriver;
    if (!d->wake.ok()) {
        delete d;
        return false;
    }
    platform::SerialLine line;  // 9600 baud, 8 data bits, even parity, 1 stop bit
    line.ctsFlow = true;
    int err = 0;
    d->port = platform::SerialOpenKeepLine(path, platform::Access::kReadWrite, &err);
    if (d->port == platform::kInvalidSerial) {
        delete d;
        return false;
    }
    // The port is not shared: claim it before its line is touched.
    if (!platform::SerialLockExclusive(d->port) || platform::SerialConfigure(d->port, line) != 0) {
        platform::SerialClose(d->port);
        delete d;
        return false;
    }
    platform::SerialFlush(d->port);
    platform::SerialSetDtr(d->port, true);
    // Modbus and Gateway lines turn the transmitter around with RTS where the driver can; the
    // driver then owns RTS, so CTS no longer paces output.
    if (h->protocol != PROTO_SYMAX && platform::SerialEnableRs485(d->port)) {
        line.ctsFlow = false;
        platform::SerialConfigure(d->port, line);
    } else {
        platform::SerialSetRts(d->port, true);
    }
    d->line = line;
    d->interCharMs.store(InterCharMillis(9600));
    d->charMicros.store(platform::CharTimeMicros(line));
    h->driver = d;
    h->kickWriter = KickWriter;
    d->running.store(true);
    try {
        d->thread = std::thread(ReaderThread, h);
    } catch (...) {
        platform::SerialClose(d->port);
        h->driver = nullptr;
        h->kickWriter = nullptr;
        delete d;
        return false;
    }
    PoolAddBuffers(3);
    d->firstReadPosted.Wait();
    return true;
}

void SerialDetach(LinkHandle* h) {
    SerialDriver* d = h->driver;
    if (!d) return;
    d->stopByUs.store(NowUs() + kStopFlushUs);
    d->stop.store(true);
    d->wake.Signal();
    while (d->running.load())
        platform::SleepMs(10);
    d->thread.join();
    // Buffers the machines held in the middle of a frame go back to the pool.
    PoolGive(h->rxBuffer);
    PoolGive(h->txBuffer);
    h->rxBuffer = nullptr;
    h->txBuffer = nullptr;
    h->driver = nullptr;
    h->kickWriter = nullptr;
    delete d;
}

bool SerialSetLine(LinkHandle* h, int baud, int parity, int stopBits, int dataBits) {
    SerialDriver* d = h->driver;
    if (!d) return true;
    if (baud <= 0) return false;  // a rate of 0 has no line and no character time
    platform::SerialLine line = d->line;
    platform::SerialGetLine(d->port, &line);
    line.baud = baud;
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
        case 3:
            line.parity = platform::Parity::kSpace;
            break;
        case 4:
            line.parity = platform::Parity::kMark;
            break;
        default:
            break;  // other codes keep the parity the line had
    }
    line.stopBits = stopBits == 2 ? 2 : 1;
    // Settings the port cannot take leave the line as it was, and say so.
    bool applied = false;
    if (dataBits >= 5 && dataBits <= 8) {
        line.dataBits = dataBits;
        applied = platform::SerialConfigure(d->port, line) == 0;
        if (applied) d->line = line;
    }
    // A refusal may have changed part of the line: put it back. The timing follows the line.
    if (!applied) platform::SerialConfigure(d->port, d->line);
    d->interCharMs.store(InterCharMillis(d->line.baud));
    d->charMicros.store(platform::CharTimeMicros(d->line));
    return applied;
}

void SerialNoteTimeout(LinkHandle* h, uint32_t sentAt, uint32_t deadline) {
    const uint32_t now = platform::TickMs();
    h->replyMayBeLate = true;
    h->lateSentAt = sentAt;
    // A request sent with less than its whole timeout left still gets the whole guard.
    const bool endedEarly = static_cast<int32_t>(deadline - now) > 0;
    h->lateGuardEnd = endedEarly ? now + (now - sentAt) : sentAt + 20u * h->replyTimeout;
}

bool SerialWaitLateReply(LinkHandle* h, uint32_t deadline) {
    SerialDriver* d = h->driver;
    if (!d) return true;
    // A margin past the gap lets the reader hand over the frame that the gap ended, so that the
    // caller drops it with the rest.
    const uint32_t gap = static_cast<uint32_t>(d->interCharMs.load()) + 10;
    for (;;) {
        const uint32_t now = platform::TickMs();
        const uint32_t last = h->lastByteTick.load();
        // Bytes in the send's own tick may be the end of the reply before (a trailing LF).
        const bool cameAndWent = static_cast<int32_t>(last - h->lateSentAt) > 0;
        const bool guardOver = static_cast<int32_t>(now - h->lateGuardEnd) >= 0;
        if (now - last >= gap && (cameAndWent || guardOver)) {
            h->replyMayBeLate = false;
            return true;
        }
        if (static_cast<int32_t>(deadline - now) <= 0) return false;
        if (!CallIdle(h)) {
            SetErrorText(h, "Application idle abort");
            return false;
        }
        platform::SleepMs(2);
    }
}

}  // namespace fieldbus
