// Modbus ASCII framing on a serial line: ':', address, PDU and LRC as upper-case hexadecimal
// digit pairs, CR LF.
#include <cstring>

#include "fieldbus/modbus_serial_machines.h"
#include "fieldbus/modbus_wire.h"
#include "fieldbus/wait_reply.h"

namespace fieldbus {

namespace {

enum RxState { kRxIdle, kRxFrame };
// Past idle, each state names what the next AsciiTransmit call sends. The LRC's high digit has no
// state: kTxHighDigit sends it once the body runs out.
enum TxState { kTxIdle, kTxHighDigit, kTxLowDigit, kTxLrcLow, kTxCr, kTxLf };

constexpr uint16_t kFrameChars = 2 * kMaxReceivedBody;  // 526 digits

void EndFrame(LinkHandle* h, uint8_t byte) {
    MessageBuffer* b = h->rxBuffer;
    h->rxBuffer = nullptr;
    h->rxState = kRxIdle;
    unsigned bytes = kMaxReceivedBody - h->rxRoom / 2;
    if (bytes > 1 && byte < 0x20) {
        if ((h->rxCheck & 0xFF) != 0) {
            PoolGive(b);  // bad LRC: the request ends at its timeout
            return;
        }
        b->route[0] = b->body[0];
        std::memmove(b->body, b->body + 1, bytes - 1);
        b->length = static_cast<uint16_t>(bytes - 2);
        QueueReply(h, b);
        return;
    }
    // Too short to be a reply, or longer than any: end the wait now.
    PoolGive(b);
    EndWaitCountdown();
}

MessageBuffer* TakeToSend(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->txQueue.Take();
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
    byte &= 0x7F;
    if (h->rxState == kRxIdle) {
        if (byte != ':' || !h->awaitingReply.load()) return;
        h->rxBuffer = PoolTake();
        if (!h->rxBuffer) return;
        h->rxCheck = 0;
        h->rxRoom = kFrameChars;
        h->rxCursor = 0;
        h->rxState = kRxFrame;
        return;
    }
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
