#include "fieldbus/serial_driver.h"

#include <chrono>
#include <cstring>
#include <string>

#include "fieldbus/serial_link.h"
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
        long n = platform::SerialWrite(d->fd, d->writeBuf + d->writeDone,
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

void ReaderThread(LinkHandle* h) {
    SerialDriver* d = h->driver;
    const uint16_t readChunk = ChunkOf(h->readChunk);
    uint16_t burstBytes = 0;  // bytes of the read in progress
    Clock::time_point lastByte{};
    d->firstReadPosted.Set();
    while (!d->stop.load()) {
        bool wantWrite = d->writePending && !d->draining && !d->writeFailed;
        platform::PollItem items[2];
        items[0].fd = d->wake.fd();
        items[0].wantRead = true;
        items[1].fd = (!d->readFailed || wantWrite) ? d->fd : -1;
        items[1].wantRead = !d->readFailed;
        items[1].wantWrite = wantWrite;
        Clock::time_point burstEnd = lastByte + std::chrono::milliseconds(d->interCharMs.load());
        int timeout = burstBytes > 0 ? MillisUntil(burstEnd) : -1;
        if (d->draining) {
            int untilFree = MillisUntil(d->lineFreeAt);
            if (timeout < 0 || untilFree < timeout) timeout = untilFree;
        }
        platform::Poll(items, 2, timeout);
        if (items[0].readable) d->wake.Drain();
        if (d->stop.load()) break;

        if (items[1].readable && !d->readFailed) {
            int err = 0;
            long n = platform::SerialRead(d->fd, d->readBuf, readChunk - burstBytes, &err);
            if (n < 0 || (n == 0 && items[1].failed)) {
                d->readFailed = true;  // no further read: the incoming stream stops
            } else if (n > 0) {
                lastByte = Clock::now();
                for (long i = 0; i < n; ++i)
                    if (h->receiveHandler) h->receiveHandler(h, d->readBuf[i]);
                burstBytes = static_cast<uint16_t>(burstBytes + n);
                if (burstBytes >= readChunk) burstBytes = 0;  // a full read ends no burst
            }
        }
        if (burstBytes > 0 &&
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
    platform::SerialClose(d->fd);
    d->running.store(false);
}

}  // namespace

void KickWriter(LinkHandle* h) {
    SerialDriver* d = h->driver;
    if (!d) return;
    d->kick.store(true);
    d->wake.Signal();
}

bool SerialAttach(LinkHandle* h, const char* portName) {
    if (!portName) return false;
    std::string path = platform::ResolvePortName(portName);
    if (path.empty() || path[0] != '/') return false;
    auto* d = new SerialDriver;
    if (!d->wake.ok()) {
        delete d;
        return false;
    }
    platform::SerialLine line;  // 9600 baud, 8 data bits, even parity, 1 stop bit
    line.ctsFlow = true;
    int err = 0;
    d->fd = platform::SerialOpenKeepLine(path, platform::Access::kReadWrite, &err);
    if (d->fd < 0) {
        delete d;
        return false;
    }
    // The port is not shared: claim it before its line is touched.
    if (!platform::SerialLockExclusive(d->fd) || platform::SerialConfigure(d->fd, line) != 0) {
        platform::SerialClose(d->fd);
        delete d;
        return false;
    }
    platform::SerialFlush(d->fd);
    platform::SerialSetDtr(d->fd, true);
    // Modbus and Gateway lines turn the transmitter around with RTS where the driver can; the
    // driver then owns RTS, so CTS no longer paces output.
    if (h->protocol != PROTO_SYMAX && platform::SerialEnableRs485(d->fd)) {
        line.ctsFlow = false;
        platform::SerialConfigure(d->fd, line);
    } else {
        platform::SerialSetRts(d->fd, true);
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
        platform::SerialClose(d->fd);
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
    platform::SerialGetLine(d->fd, &line);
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
        applied = platform::SerialConfigure(d->fd, line) == 0;
        if (applied) d->line = line;
    }
    // A refusal may have changed part of the line: put it back. The timing follows the line.
    if (!applied) platform::SerialConfigure(d->fd, d->line);
    d->interCharMs.store(InterCharMillis(d->line.baud));
    d->charMicros.store(platform::CharTimeMicros(d->line));
    return applied;
}

}  // namespace fieldbus
