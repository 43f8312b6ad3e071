// Modbus RTU framing on a serial line: address, PDU, CRC low byte first. A received frame ends
// as soon as its function code and byte count give its length and the CRC holds there; a frame
// of unknown length, or one whose CRC fails at that length (noise, a cut frame), ends when the
// line falls quiet (end of burst).
#include "fieldbus/modbus_serial_machines.h"
#include "fieldbus/modbus_wire.h"
#include "fieldbus/wait_reply.h"

namespace fieldbus {

namespace {

enum RxState { kRxIdle, kRxFrame, kRxSkipToControl, kRxSkipToBurstEnd };
enum TxState { kTxIdle, kTxBody, kTxCrcHigh };

MessageBuffer* TakeToSend(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->txQueue.Take();
}

void HandOn(LinkHandle* h, unsigned bodyLength) {
    MessageBuffer* b = h->rxBuffer;
    h->rxBuffer = nullptr;
    b->length = static_cast<uint16_t>(bodyLength);
    b->route[0] = h->rxSeqOrAddr;
    QueueReply(h, b);
}

}  // namespace

void InstallModbusRtu(LinkHandle* h) {
    h->protocol = PROTO_MODBUS_RTU;
    h->receiveHandler = RtuReceive;
    h->transmitSource = RtuTransmit;
    h->endOfBurst = RtuEndOfBurst;
    h->readChunk = h->writeChunk = 258;
    h->rxState = kRxIdle;
    h->txState = kTxIdle;
}

void RtuReceive(LinkHandle* h, uint8_t byte) {
    switch (h->rxState) {
        case kRxIdle:
            if (!h->awaitingReply.load()) {
                // Nobody asked: this is someone else's traffic or noise.
                h->rxState = kRxSkipToControl;
                return;
            }
            h->rxBuffer = PoolTake();
            if (!h->rxBuffer) return;  // no buffer: the byte is lost
            h->rxSeqOrAddr = byte;
            h->rxCheck = Crc16Update(0xFFFF, byte);
            h->rxRoom = kMaxReceivedBody;
            h->rxCursor = 0;
            h->rxState = kRxFrame;
            return;
        case kRxFrame:
            if (h->rxRoom > 0) {
                h->rxBuffer->body[h->rxCursor++] = byte;
                h->rxCheck = Crc16Update(h->rxCheck, byte);
                --h->rxRoom;
                // Complete at its known length with a good CRC: handed on without waiting for
                // the line to fall quiet. A failed CRC there may be noise ahead of the frame, so
                // the burst goes on and ends at the quiet time as before.
                unsigned pdu = ReplyPduLength(h->rxBuffer->body, h->rxCursor);
                if (pdu != 0 && pdu != kUnknownReplyLength && h->rxCursor == pdu + 2 &&
                    h->rxCheck == 0) {
                    HandOn(h, pdu);
                    h->rxState = kRxIdle;
                }
                return;
            }
            // Longer than any reply: drop it and end the wait now rather than at the timeout.
            PoolGive(h->rxBuffer);
            h->rxBuffer = nullptr;
            EndWaitCountdown();
            h->rxState = kRxSkipToBurstEnd;
            return;
        case kRxSkipToControl:
            if (byte < 0x20) h->rxState = kRxIdle;
            return;
        default:
            return;
    }
}

void RtuEndOfBurst(LinkHandle* h) {
    if (h->rxState == kRxFrame) {
        if (h->rxCursor > 2 && h->rxCheck == 0) {
            HandOn(h, h->rxCursor - 2u);
        } else {
            PoolGive(h->rxBuffer);
            h->rxBuffer = nullptr;
        }
    }
    h->rxState = kRxIdle;
}

unsigned RtuTransmit(LinkHandle* h) {
    switch (h->txState) {
        case kTxIdle: {
            MessageBuffer* b = TakeToSend(h);
            if (!b) return kNothingToSend;
            h->txBuffer = b;
            h->txCheck = Crc16Update(0xFFFF, b->route[0]);
            h->txCursor = 0;
            h->txState = kTxBody;
            return b->route[0];
        }
        case kTxBody: {
            MessageBuffer* b = h->txBuffer;
            if (h->txCursor < b->length && h->txCursor < kBodySize) {
                uint8_t byte = b->body[h->txCursor++];
                h->txCheck = Crc16Update(h->txCheck, byte);
                return byte;
            }
            h->txState = kTxCrcHigh;
            return h->txCheck & 0xFF;
        }
        default:
            PoolGive(h->txBuffer);
            h->txBuffer = nullptr;
            h->txState = kTxIdle;
            return h->txCheck >> 8;
    }
}

}  // namespace fieldbus
