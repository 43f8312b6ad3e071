// Modbus ASCII framing on a serial line: ':', address, PDU and LRC as upper-case hexadecimal
// digit pairs, CR LF.
#include <cstring>
#include <vector>

#include "fieldbus/internal/modbus_serial_machines.h"
#include "fieldbus/internal/wait_reply.h"
#include "fieldbus/link_tap.h"
#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace fieldbus {

namespace {

enum RxState { kRxIdle, kRxFrame };
enum TxState { kTxIdle, kTxHighDigit, kTxLowDigit, kTxLrcLow, kTxCr, kTxLf };

constexpr uint16_t kFrameChars = 2 * kMaxReceivedBody;  // 526 digits

// The frame held since its CR, with what its end decided.
void ReleaseHeld(LinkHandle* h) {
    LinkTrace& t = h->trace;
    if (!t.holding) return;
    t.holding = false;
    if (t.heldReason == traffic::DropReason::kNone)
        TapReceived(h, t.received.data(), t.received.size(), t.heldUnit, t.heldFunction);
    else
        TapDropped(h, t.received.data(), t.received.size(), t.heldReason);
    t.received.clear();
}

void Hold(LinkHandle* h, traffic::DropReason reason, uint8_t unit, int function) {
    if (!LinkTapping()) return;
    LinkTrace& t = h->trace;
    t.holding = true;
    t.heldReason = reason;
    t.heldUnit = unit;
    t.heldFunction = function;
}

// Characters outside any frame of ours: a whole frame is a reply that came after its request
// stopped waiting, anything else noise.
void TapRun(LinkHandle* h) {
    auto& run = h->trace.received;
    if (run.empty()) return;
    TapDropped(h, run.data(), run.size(),
               run[0] == ':' && run.back() == '\n' ? traffic::DropReason::kLateReply
                                                   : traffic::DropReason::kNoise);
    run.clear();
}

void EndFrame(LinkHandle* h, uint8_t byte) {
    MessageBuffer* b = h->rxBuffer;
    h->rxBuffer = nullptr;
    h->rxState = kRxIdle;
    unsigned bytes = kMaxReceivedBody - h->rxRoom / 2;
    // Address, function and LRC at least, as over RTU: a frame without a function is no reply.
    if (bytes > 2 && byte < 0x20) {
        if ((h->rxCheck & 0xFF) != 0) {
            Hold(h, traffic::DropReason::kBadLrc, 0, 0);
            PoolGive(b);  // bad LRC: the request ends at its timeout
            return;
        }
        Hold(h, traffic::DropReason::kNone, b->body[0], b->body[1]);
        b->route[0] = b->body[0];
        std::memmove(b->body, b->body + 1, bytes - 1);
        b->length = static_cast<uint16_t>(bytes - 2);
        QueueReply(h, b);
        return;
    }
    // Too short to be a reply, or longer than any: end the wait now.
    Hold(h, byte < 0x20 ? traffic::DropReason::kIncomplete : traffic::DropReason::kTooLong, 0, 0);
    PoolGive(b);
    EndWaitCountdown();
}

MessageBuffer* TakeToSend(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->txQueue.Take();
}

// The request as the line carries it: ':', the digits of address, PDU and LRC, CR LF.
void TapAsciiRequest(LinkHandle* h, const MessageBuffer* b) {
    ReleaseHeld(h);
    std::vector<uint8_t> frame{':'};
    for (unsigned i = 0; i < b->length; ++i) {
        frame.push_back(static_cast<uint8_t>(HexDigit(b->body[i] >> 4)));
        frame.push_back(static_cast<uint8_t>(HexDigit(b->body[i] & 0xF)));
    }
    const uint8_t lrc = wire_checks::Lrc(b->body, b->length);
    frame.push_back(static_cast<uint8_t>(HexDigit(lrc >> 4)));
    frame.push_back(static_cast<uint8_t>(HexDigit(lrc & 0xF)));
    frame.push_back('\r');
    frame.push_back('\n');
    TapSent(h, frame.data(), frame.size(), b->length > 1 ? b->body[1] : 0);
}

}  // namespace

void InstallModbusAscii(LinkHandle* h) {
    h->protocol = PROTO_MODBUS_ASCII;
    h->receiveHandler = AsciiReceive;
    h->transmitSource = AsciiTransmit;
    h->endOfBurst = nullptr;
    h->readChunk = h->writeChunk = 258;
    h->rxState = kRxIdle;
    h->txState = kTxIdle;
}

void AsciiReceive(LinkHandle* h, uint8_t byte) {
    const uint8_t wire = byte;
    const bool tapping = LinkTapping();
    if (tapping && h->trace.holding) {
        if (wire == '\n') {
            h->trace.received.push_back(wire);
            ReleaseHeld(h);
            return;  // a LF between frames means nothing to the machine either
        }
        ReleaseHeld(h);
    }
    byte &= 0x7F;
    if (h->rxState == kRxIdle) {
        if (byte != ':' || !h->awaitingReply.load()) {
            if (tapping) {
                h->trace.received.push_back(wire);
                if (byte == '\n') TapRun(h);
            }
            return;
        }
        if (tapping) {
            TapRun(h);
            h->trace.received.assign(1, wire);
        }
        h->rxBuffer = PoolTake();
        if (!h->rxBuffer) return;
        h->rxCheck = 0;
        h->rxRoom = kFrameChars;
        h->rxCursor = 0;
        h->rxState = kRxFrame;
        return;
    }
    if (tapping) h->trace.received.push_back(wire);
    if (byte < 0x20 || h->rxRoom == 0) {
        EndFrame(h, byte);
        return;
    }
    uint8_t digit = AsciiDigitValue(byte);
    uint8_t* slot = &h->rxBuffer->body[h->rxCursor];
    if (h->rxRoom % 2 == 0) {
        *slot = static_cast<uint8_t>(digit << 4);
    } else {
        *slot = static_cast<uint8_t>(*slot | digit);
        h->rxCheck = static_cast<uint8_t>(h->rxCheck + *slot);
        ++h->rxCursor;
    }
    --h->rxRoom;
}

unsigned AsciiTransmit(LinkHandle* h) {
    MessageBuffer* b = h->txBuffer;
    switch (h->txState) {
        case kTxIdle:
            for (;;) {
                b = TakeToSend(h);
                if (!b) return kNothingToSend;
                if (b->length < kBodySize) break;
                PoolGive(b);  // no room for the address in front: cannot be framed
            }
            std::memmove(b->body + 1, b->body, b->length);
            b->body[0] = b->route[0];
            ++b->length;
            if (LinkTapping()) TapAsciiRequest(h, b);
            h->txBuffer = b;
            h->txCheck = 0;
            h->txCursor = 0;
            h->txState = kTxHighDigit;
            return ':';
        case kTxHighDigit:
            if (h->txCursor < b->length) {
                uint8_t byte = b->body[h->txCursor];
                h->txCheck = static_cast<uint8_t>(h->txCheck - byte);
                h->txState = kTxLowDigit;
                return static_cast<uint8_t>(HexDigit(byte >> 4));
            }
            PoolGive(b);
            h->txBuffer = nullptr;
            h->txState = kTxLrcLow;
            return static_cast<uint8_t>(HexDigit((h->txCheck >> 4) & 0xF));
        case kTxLowDigit:
            h->txState = kTxHighDigit;
            return static_cast<uint8_t>(HexDigit(b->body[h->txCursor++] & 0xF));
        case kTxLrcLow:
            h->txState = kTxCr;
            return static_cast<uint8_t>(HexDigit(h->txCheck & 0xF));
        case kTxCr:
            h->txState = kTxLf;
            return '\r';
        default:
            h->txState = kTxIdle;
            return '\n';
    }
}

}  // namespace fieldbus
