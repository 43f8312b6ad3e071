/*
 * Runs the receive and transmit machines of a Sy/Max serial link, one byte per call. ReceiveByte
 * undoes the DLE pairing and handles acknowledgements, then passes the rest to ReceiveState, which
 * collects and checks a frame and queues the awaited reply. NextByte hands out pending answers and
 * queued messages, or 256 when there is nothing to send. The machines meet in the handle:
 * reception sets flags in txFlags or moves txState, then kicks the writer. InstallSymaxLink has to
 * come first; the trace only watches the bytes of both directions.
 */
#include "fieldbus/symax_link.h"

#include <vector>

#include "fieldbus/internal/wait_reply.h"
#include "fieldbus/link_tap.h"
#include "fieldbus/symax_frame.h"
#include "traffic/symax_summary.h"
#include "wire_checks/symax_checks.h"

namespace fieldbus {

using namespace symax;

namespace {

// A state names the part of the frame NextByte hands out next. In kTxWait the frame is out, but
// its message stays in txBuffer until it is acknowledged or dropped.
enum TxState {
    kTxIdle,
    kTxStart,
    kTxSoh,
    kTxSequence,
    kTxRoute,
    kTxStx,
    kTxBody,
    kTxEtx,
    kTxCrcHigh,
    kTxCheck,
    kTxWait
};
enum RxState { kRxIdle, kRxSequence, kRxRoute, kRxBody, kRxCrcHigh, kRxCheck };

// Bits of rxFlags: the last byte was a DLE whose partner is still to come; the next byte is a raw
// check byte.
constexpr uint16_t kRxAfterDle = 0x01, kRxCheckByte = 0x02;
// A message goes out at most nine times, once plus kRetries, unless a SYN refills the count. An
// unanswered frame is followed by 33 runs of 10 fill bytes with 32 two-byte enquiries between
// them, 394 bytes, before it is dropped.
constexpr int kRetries = 8, kEnquiries = 32, kFillBytes = 10, kRouteRoom = 16;

// Read from the handle for each byte, so the setting must hold still from a frame's start to its
// check.
bool CrcMode(const LinkHandle* h) {
    return h->crcCheck.load() != 0;
}

uint16_t CheckStart(const LinkHandle* h) {
    return wire_checks::SymaxCheckStart(CrcMode(h));
}

uint16_t AddToCheck(const LinkHandle* h, uint16_t check, uint8_t b) {
    return wire_checks::SymaxCheckAdd(CrcMode(h), check, b);
}

void Kick(LinkHandle* h) {
    if (h->kickWriter) h->kickWriter(h);
}

MessageBuffer* TakeToSend(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    return h->txQueue.Take();
}

// Leaves expectedAck alone; after the link is installed, only Acknowledge changes it.
void DropSending(LinkHandle* h) {
    PoolGive(h->txBuffer);
    h->txBuffer = nullptr;
    h->txState = kTxIdle;
}

// A frame the other side rejected: send it again from its start while retries remain.
void Reject(LinkHandle* h) {
    if (h->txState == kTxIdle) return;
    if (h->retryCount > 0) {
        --h->retryCount;
        // The buffer and expectedAck are kept, so the resend carries the same message under the
        // same sequence character.
        h->txState = kTxStart;
    } else {
        DropSending(h);
    }
    Kick(h);
}

// Ends the wait when b echoes the sequence character of the frame sent; a different one, SYN
// included, counts as a rejection. Outside kTxWait it does nothing, so a late acknowledgement
// cannot release a frame still going out.
void Acknowledge(LinkHandle* h, uint8_t b) {
    if (h->txState != kTxWait) return;
    if (b != h->expectedAck) {
        Reject(h);
        return;
    }
    DropSending(h);
    h->expectedAck = h->expectedAck == DC1 ? DC2 : DC1;
    Kick(h);
}

// Gives up the frame being received and owes the other side DLE NAK. The NAK stays in ackChar, so
// a later ENQ gets it again until a good frame replaces it.
void FrameError(LinkHandle* h) {
    h->ackChar = NAK;
    h->txFlags |= kAckDue;
    PoolGive(h->rxBuffer);
    h->rxBuffer = nullptr;
    h->rxState = kRxIdle;
    Kick(h);
}

void FrameGood(LinkHandle* h) {
    MessageBuffer* b = h->rxBuffer;
    // Detached first, because QueueReply hands the buffer to the waiting caller and this machine
    // must not touch it afterwards.
    h->rxBuffer = nullptr;
    b->length = h->rxCursor;
    // Every good frame is acknowledged; only the awaited reply is handed on.
    if (b->length >= 2 && b->body[1] == h->expectedTransnum.load())
        QueueReply(h, b);
    else
        PoolGive(b);
    h->rxState = kRxIdle;
    // The acknowledgement is the frame's own sequence character sent back.
    h->ackChar = h->rxSeqOrAddr;
    h->txFlags |= kAckDue;
    Kick(h);
}

// One plain byte (pair false) or one DLE pair (pair true, b the byte after DLE).
void ReceiveState(LinkHandle* h, bool pair, uint8_t b) {
    MessageBuffer* buf = h->rxBuffer;
    switch (h->rxState) {
        case kRxIdle:
            if (!pair || b != SOH) return;
            h->rxBuffer = PoolTake();
            if (!h->rxBuffer) {
                // With no buffer to hold the frame, owe a DLE SYN and stay idle, so that the rest
                // of the frame is skipped.
                h->txFlags |= kBusyDue;
                Kick(h);
                return;
            }
            h->rxCheck = CheckStart(h);
            h->rxState = kRxSequence;
            return;
        case kRxSequence:
            if (pair || (b != DC1 && b != DC2)) return FrameError(h);
            h->rxSeqOrAddr = b;
            h->rxCheck = AddToCheck(h, h->rxCheck, b);
            h->rxRoom = kRouteRoom;
            h->rxCursor = 0;
            h->rxState = kRxRoute;
            return;
        case kRxRoute:
            if (!pair) {
                if (h->rxRoom == 0) return FrameError(h);
                buf->route[h->rxCursor++] = b;
                --h->rxRoom;
                h->rxCheck = AddToCheck(h, h->rxCheck, b);
                return;
            }
            if (b != STX) return FrameError(h);
            h->rxCheck = AddToCheck(h, AddToCheck(h, h->rxCheck, DLE), STX);
            // After a full route of 16 characters these marks land at indexes 16 and 17, so the
            // route area needs at least 18 bytes.
            buf->route[h->rxCursor] = 0xFF;
            buf->route[h->rxCursor + 1] = 0xFF;
            h->rxRoom = kMaxReceivedBody;
            h->rxCursor = 0;
            h->rxState = kRxBody;
            return;
        case kRxBody:
            // ETX is tested before the room, so a body of exactly kMaxReceivedBody bytes still
            // ends normally and one byte more fails.
            if (pair && b == ETX) {
                h->rxCheck = AddToCheck(h, AddToCheck(h, h->rxCheck, DLE), ETX);
                // A check byte can have the value 0x10, so ReceiveByte must hand the next byte on
                // without taking it for a DLE.
                h->rxFlags |= kRxCheckByte;
                h->rxState = CrcMode(h) ? kRxCrcHigh : kRxCheck;
                return;
            }
            if (h->rxRoom == 0 || (pair && b != DLE)) return FrameError(h);
            if (pair) h->rxCheck = AddToCheck(h, h->rxCheck, DLE);  // a doubled data DLE
            h->rxCheck = AddToCheck(h, h->rxCheck, b);
            buf->body[h->rxCursor++] = b;
            --h->rxRoom;
            return;
        case kRxCrcHigh:
            if (b != (h->rxCheck >> 8)) return FrameError(h);
            h->rxFlags |= kRxCheckByte;
            h->rxState = kRxCheck;
            return;
        case kRxCheck:
            if (b != (h->rxCheck & 0xFF)) return FrameError(h);
            return FrameGood(h);
    }
}

}  // namespace

// Flags and buffers are not touched here, so the handle must come with its flags clear and no
// buffer held.
void InstallSymaxLink(LinkHandle* h) {
    h->protocol = PROTO_SYMAX;
    h->receiveHandler = SymaxReceiveByte;
    h->transmitSource = SymaxTransmitByte;
    h->endOfBurst = nullptr;
    h->readChunk = 8;
    h->writeChunk = 8;
    h->rxState = kRxIdle;
    h->txState = kTxIdle;
    h->expectedAck = DC1;
    // An ENQ that comes before the first frame is thus answered with NAK.
    h->ackChar = NAK;
}

namespace {

// Acknowledgements and enquiries are handled here without touching rxState, so they may arrive in
// the middle of a frame.
void ReceiveByte(LinkHandle* h, uint8_t b) {
    if (h->rxFlags & kRxAfterDle) {
        h->rxFlags &= static_cast<uint16_t>(~kRxAfterDle);
        switch (b) {
            case SOH:
                if (h->rxBuffer) {  // a new frame starts inside the one being received
                    // Given back now, because kRxIdle takes a fresh buffer and would overwrite the
                    // pointer.
                    PoolGive(h->rxBuffer);
                    h->rxBuffer = nullptr;
                }
                h->rxState = kRxIdle;
                ReceiveState(h, true, b);
                return;
            case ENQ:
                // ackChar still holds the last answer, which is now repeated.
                h->txFlags |= kAckDue;
                Kick(h);
                return;
            case DC1:
            case DC2:
                Acknowledge(h, b);
                return;
            case NAK:
                Reject(h);
                return;
            case SYN:
                // SYN never equals expectedAck, so for a waiting frame Acknowledge turns it into a
                // rejection: the count goes from 8 to 7 and the frame restarts at once.
                h->retryCount = kRetries;
                Acknowledge(h, b);
                return;
            default:
                ReceiveState(h, true, b);
                return;
        }
    }
    if (h->rxFlags & kRxCheckByte) {
        h->rxFlags &= static_cast<uint16_t>(~kRxCheckByte);
        ReceiveState(h, false, b);
        return;
    }
    if (b == DLE) {
        h->rxFlags |= kRxAfterDle;
        return;
    }
    ReceiveState(h, false, b);
}

// Flags are looked at before the state, so an answer can slip in between two bytes of a frame; it
// stays out of the frame's check.
unsigned NextByte(LinkHandle* h) {
    uint16_t& f = h->txFlags;
    // A started pair must not be split, so with this flag set the frame goes on and due answers
    // wait. It also keeps the check bytes directly behind ETX, where the receiver expects them.
    if (f & kPairHalf) {
        f &= static_cast<uint16_t>(~kPairHalf);
    } else if (f & kSendEnq) {
        f &= static_cast<uint16_t>(~kSendEnq);
        return ENQ;
    } else if (f & kSecondDle) {
        f &= static_cast<uint16_t>(~kSecondDle);
        return DLE;
    } else if (f & kSendAck) {
        f &= static_cast<uint16_t>(~kSendAck);
        return h->ackChar;
    } else if (f & kSendSyn) {
        f &= static_cast<uint16_t>(~kSendSyn);
        return SYN;
    } else if (f & kAckDue) {
        // An answer takes two calls: DLE now, then ackChar as it stands at the next one.
        f = static_cast<uint16_t>((f & ~kAckDue) | kSendAck);
        return DLE;
    } else if (f & kBusyDue) {
        f = static_cast<uint16_t>((f & ~kBusyDue) | kSendSyn);
        return DLE;
    }
    for (;;) {
        // Read again on each pass, since dropping a message changes txBuffer.
        MessageBuffer* m = h->txBuffer;
        switch (h->txState) {
            case kTxIdle:
                h->txBuffer = TakeToSend(h);
                if (!h->txBuffer) return 256;
                h->retryCount = kRetries;
                [[fallthrough]];
            case kTxStart:
                h->txCheck = CheckStart(h);
                f |= kPairHalf;
                h->txState = kTxSoh;
                return DLE;
            case kTxSoh:
                h->txState = kTxSequence;
                return SOH;
            case kTxSequence:
                h->txCheck = AddToCheck(h, h->txCheck, h->expectedAck);
                h->txCursor = 0;
                h->txState = kTxRoute;
                return h->expectedAck;
            case kTxRoute: {
                // The route ends at its first 0xFF, or at the end of the area if it has none.
                uint8_t c = h->txCursor < kRouteAreaSize ? m->route[h->txCursor++] : 0xFF;
                if (c == 0xFF) {
                    h->txCheck = AddToCheck(h, h->txCheck, DLE);
                    f |= kPairHalf;
                    h->txState = kTxStx;
                    return DLE;
                }
                h->txCheck = AddToCheck(h, h->txCheck, c);
                return c;
            }
            case kTxStx:
                h->txCheck = AddToCheck(h, h->txCheck, STX);
                h->txCursor = 0;
                h->txState = kTxBody;
                return STX;
            case kTxBody: {
                if (h->txCursor >= m->length) {
                    h->txCheck = AddToCheck(h, h->txCheck, DLE);
                    f |= kPairHalf;
                    h->txState = kTxEtx;
                    return DLE;
                }
                uint8_t b = m->body[h->txCursor++];
                if (b == DLE) {
                    // Both DLEs enter the check now, though the second goes out on a later call
                    // through kSecondDle.
                    h->txCheck = AddToCheck(h, h->txCheck, DLE);
                    f |= kSecondDle;
                }
                h->txCheck = AddToCheck(h, h->txCheck, b);
                return b;
            }
            case kTxEtx:
                h->txCheck = AddToCheck(h, h->txCheck, ETX);
                f |= kPairHalf;
                h->txState = CrcMode(h) ? kTxCrcHigh : kTxCheck;
                return ETX;
            case kTxCrcHigh:
                f |= kPairHalf;
                h->txState = kTxCheck;
                return h->txCheck >> 8;
            case kTxCheck:
                h->enquiryCount = kEnquiries;
                h->fillCount = kFillBytes;
                h->txState = kTxWait;
                return h->txCheck & 0xFF;
            case kTxWait:
                if (h->fillCount > 0) {
                    --h->fillCount;
                    return FILL;
                }
                if (h->enquiryCount > 0) {
                    --h->enquiryCount;
                    h->fillCount = kFillBytes;
                    f |= kSendEnq;
                    return DLE;
                }
                DropSending(h);  // never acknowledged: give up, go on with the next message
                continue;
            default:
                h->txState = kTxIdle;
                continue;
        }
    }
}

// The transaction number of a frame's body (its second byte, DLE pairs undone), or -1.
int FrameTransnum(const std::vector<uint8_t>& f) {
    size_t i = 2;
    while (i + 1 < f.size() && !(f[i] == DLE && f[i + 1] == STX))
        ++i;
    i += 2;
    int seen = 0;
    for (; i < f.size(); ++i) {
        if (f[i] == DLE) {
            // A DLE without a second one is the closing DLE ETX or a cut frame, so the body had
            // fewer than two bytes.
            if (i + 1 >= f.size() || f[i + 1] != DLE) return -1;
            ++i;
        }
        if (++seen == 2) return f[i];
    }
    return -1;
}

// What the link made of a frame it received, for the trace; `expected` is the transaction
// number the link awaited when the frame's last byte came.
void TraceReceivedFrame(LinkHandle* h, const std::vector<uint8_t>& f, uint8_t expected) {
    if (f.size() < 2 || f[0] != DLE || f[1] != SOH) {
        // A lone FILL and short pairs such as DLE ENQ are link traffic.
        if (f.size() == 1 && f[0] != FILL)
            TapDropped(h, f.data(), f.size(), traffic::DropReason::kNoise);
        else
            TapLinkFrame(h, traffic::Direction::kReceived, f.data(), f.size());
        return;
    }
    const bool crc = CrcMode(h);
    if (!traffic::symaxFrameGood(f, crc)) {
        TapDropped(h, f.data(), f.size(),
                   crc ? traffic::DropReason::kBadCrc : traffic::DropReason::kBadBcc);
        return;
    }
    const int tn = FrameTransnum(f);
    if (tn == expected) {
        // The same frame again (its acknowledgement was lost): acknowledged, not a new reply.
        if (f == h->trace.lastReply) {
            TapDropped(h, f.data(), f.size(), traffic::DropReason::kDuplicate);
            return;
        }
        h->trace.lastReply = f;
        TapReply(h, f.data(), f.size());
        return;
    }
    // Acknowledged but not handed on: the reply to a request given up on, or a stranger's.
    const uint8_t behind = static_cast<uint8_t>(expected - tn);
    // The distance wraps at 256: awaiting 3, a frame numbered 250 is 9 behind and counts as late,
    // while number 4 is 255 behind and counts as wrong. The test of tn keeps a missing number, -1,
    // from passing as late.
    TapDropped(h, f.data(), f.size(),
               tn >= 0 && behind < 16 ? traffic::DropReason::kLateReply
                                      : traffic::DropReason::kWrongTransaction);
}

void TraceSentFrame(LinkHandle* h, const std::vector<uint8_t>& f) {
    if (f.size() >= 2 && f[0] == DLE && f[1] == SOH) {
        // A new request may rightly get a reply with the same bytes, so the remembered one is
        // forgotten whenever a frame goes out, resends included.
        h->trace.lastReply.clear();
        TapSent(h, f.data(), f.size(), 0);
    } else
        TapLinkFrame(h, traffic::Direction::kSent, f.data(), f.size());
}

}  // namespace

void SymaxReceiveByte(LinkHandle* h, uint8_t b) {
    // Taken before the byte is handled: a reply's last byte wakes its caller, which may already
    // have sent the next request (a new awaited number) by the time the trace looks.
    const bool tapping = LinkTapping();
    const uint8_t expected = tapping ? h->expectedTransnum.load() : 0;
    ReceiveByte(h, b);
    if (tapping)
        h->trace.receiveCut.add(b, CrcMode(h), [h, expected](const std::vector<uint8_t>& f) {
            TraceReceivedFrame(h, f, expected);
        });
}

unsigned SymaxTransmitByte(LinkHandle* h) {
    const unsigned b = NextByte(h);
    if (LinkTapping()) {
        auto emit = [h](const std::vector<uint8_t>& f) { TraceSentFrame(h, f); };
        // 256 is not a byte but the sign of an idle transmitter, so it flushes the trace's cutter
        // instead of being added.
        if (b < 256)
            h->trace.sendCut.add(static_cast<uint8_t>(b), CrcMode(h), emit);
        else
            h->trace.sendCut.flush(emit);
    }
    return b;
}

}  // namespace fieldbus
