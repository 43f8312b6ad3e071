// Modbus RTU framing on a serial line: address, PDU, CRC low byte first. A received frame ends
// as soon as its function code and byte count give its length and the CRC holds there; a frame
// of unknown length, or one whose CRC fails at that length (noise, a cut frame), ends when the
// line falls quiet (end of burst).
#include <algorithm>
#include <vector>

#include "fieldbus/internal/modbus_serial_machines.h"
#include "fieldbus/internal/wait_reply.h"
#include "fieldbus/link_tap.h"
#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace fieldbus {

namespace {

enum RxState { kRxIdle, kRxFrame, kRxSkipToControl, kRxSkipToBurstEnd };
enum TxState { kTxIdle, kTxBody, kTxCrcHigh };

// The shortest reply on the line: address, function, one byte (an exception code, a byte count
// or a status), CRC.
constexpr unsigned kShortestReply = 5;

// Bytes the frame still needs once `have` bytes of it (address included) are in: exact when its
// function and byte count give its length, the shortest reply's rest while they do not yet, 0
// for a function of unknown length or a frame already long enough.
uint16_t BytesDue(const uint8_t* body, unsigned bodyBytes) {
    const unsigned have = 1 + bodyBytes;
    const unsigned pdu = ReplyPduLength(body, bodyBytes);
    if (pdu == kUnknownReplyLength) return 0;
    const unsigned total = pdu == 0 ? kShortestReply : 1 + pdu + 2;
    return static_cast<uint16_t>(total > have ? total - have : 0);
}

MessageBuffer* TakeToSend(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->txQueue.Take();
}

// Bytes that were no frame of ours: a whole frame with a good CRC is a reply that came after
// its request stopped waiting, anything else noise (or the frame too long that began the run).
void TapRun(LinkHandle* h) {
    auto& run = h->trace.received;
    if (run.empty()) return;
    traffic::DropReason reason = traffic::DropReason::kNoise;
    if (h->trace.runTooLong)
        reason = traffic::DropReason::kTooLong;
    else if (run.size() >= 4 && wire_checks::Crc16(run.data(), run.size()) == 0)
        reason = traffic::DropReason::kLateReply;
    TapDropped(h, run.data(), run.size(), reason);
    run.clear();
    h->trace.runTooLong = false;
}

void HandOn(LinkHandle* h, unsigned bodyLength) {
    MessageBuffer* b = h->rxBuffer;
    if (LinkTapping()) {
        TapReceived(h, h->trace.received.data(), h->trace.received.size(), h->rxSeqOrAddr,
                    b->body[0]);
        h->trace.received.clear();
    }
    h->rxBuffer = nullptr;
    b->length = static_cast<uint16_t>(bodyLength);
    b->route[0] = h->rxSeqOrAddr;
    QueueReply(h, b);
}

// The request as the line carries it: address, PDU, CRC low byte first.
void TapRtuRequest(LinkHandle* h, const MessageBuffer* b) {
    std::vector<uint8_t> frame;
    frame.push_back(b->route[0]);
    frame.insert(frame.end(), b->body, b->body + std::min<size_t>(b->length, kBodySize));
    const uint16_t crc = wire_checks::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    TapSent(h, frame.data(), frame.size(), b->length > 0 ? b->body[0] : 0);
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
    const bool tapping = LinkTapping();
    switch (h->rxState) {
        case kRxIdle:
            if (!h->awaitingReply.load()) {
                // Nobody asked: this is someone else's traffic or noise.
                if (tapping) h->trace.received.push_back(byte);
                h->rxState = kRxSkipToControl;
                return;
            }
            if (tapping) {
                TapRun(h);
                h->trace.received.assign(1, byte);
            }
            h->rxBuffer = PoolTake();
            if (!h->rxBuffer) return;  // no buffer: the byte is lost
            h->rxSeqOrAddr = byte;
            h->rxCheck = wire_checks::Crc16Update(0xFFFF, byte);
            h->rxRoom = kMaxReceivedBody;
            h->rxCursor = 0;
            h->rxBytesDue = kShortestReply - 1;
            h->rxState = kRxFrame;
            return;
        case kRxFrame:
            if (tapping) h->trace.received.push_back(byte);
            if (h->rxRoom > 0) {
                h->rxBuffer->body[h->rxCursor++] = byte;
                h->rxCheck = wire_checks::Crc16Update(h->rxCheck, byte);
                --h->rxRoom;
                // Complete at its known length with a good CRC: handed on without waiting for
                // the line to fall quiet. A failed CRC there may be noise ahead of the frame, so
                // the burst goes on and ends at the quiet time as before.
                unsigned pdu = ReplyPduLength(h->rxBuffer->body, h->rxCursor);
                if (pdu != 0 && pdu != kUnknownReplyLength && h->rxCursor == pdu + 2 &&
                    h->rxCheck == 0) {
                    HandOn(h, pdu);
                    h->rxBytesDue = 0;
                    h->rxState = kRxIdle;
                    return;
                }
                h->rxBytesDue = BytesDue(h->rxBuffer->body, h->rxCursor);
                return;
            }
            // Longer than any reply: drop it and end the wait now rather than at the timeout.
            PoolGive(h->rxBuffer);
            h->rxBuffer = nullptr;
            EndWaitCountdown();
            h->rxBytesDue = 0;
            h->trace.runTooLong = true;
            h->rxState = kRxSkipToBurstEnd;
            return;
        case kRxSkipToControl:
            if (tapping) h->trace.received.push_back(byte);
            if (byte < 0x20) h->rxState = kRxIdle;
            return;
        default:
            if (tapping) h->trace.received.push_back(byte);
            return;
    }
}

void RtuEndOfBurst(LinkHandle* h) {
    if (h->rxState == kRxFrame) {
        if (h->rxCursor > 2 && h->rxCheck == 0) {
            HandOn(h, h->rxCursor - 2u);
        } else {
            if (LinkTapping()) {
                auto& frame = h->trace.received;
                TapDropped(h, frame.data(), frame.size(),
                           h->rxCursor > 2 ? traffic::DropReason::kBadCrc
                                           : traffic::DropReason::kIncomplete);
                frame.clear();
            }
            PoolGive(h->rxBuffer);
            h->rxBuffer = nullptr;
        }
    }
    if (LinkTapping()) TapRun(h);
    h->rxBytesDue = 0;
    h->rxState = kRxIdle;
}

unsigned RtuTransmit(LinkHandle* h) {
    switch (h->txState) {
        case kTxIdle: {
            MessageBuffer* b = TakeToSend(h);
            if (!b) return kNothingToSend;
            h->txBuffer = b;
            if (LinkTapping()) TapRtuRequest(h, b);
            h->txCheck = wire_checks::Crc16Update(0xFFFF, b->route[0]);
            h->txCursor = 0;
            h->txState = kTxBody;
            return b->route[0];
        }
        case kTxBody: {
            MessageBuffer* b = h->txBuffer;
            if (h->txCursor < b->length && h->txCursor < kBodySize) {
                uint8_t byte = b->body[h->txCursor++];
                h->txCheck = wire_checks::Crc16Update(h->txCheck, byte);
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
