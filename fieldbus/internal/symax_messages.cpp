// Sy/Max messages of the register operations: plain and priority reads and writes of holding
// registers, and Modbus requests tunnelled in a Sy/Max message for input registers and files.
#include <cstring>

#include "fieldbus/internal/link_ops.h"
#include "fieldbus/internal/modbus_pdu.h"
#include "fieldbus/internal/serial_request.h"
#include "fieldbus/internal/symax_error_texts.h"
#include "fieldbus/internal/wait_reply.h"
#include "fieldbus/modbus_wire.h"
#include "fieldbus/symax_route.h"

namespace fieldbus {

namespace {

// Shared by all tunnelled requests, which therefore do not advance h->transaction. Tunnel sends it
// as byte 1 and requires it back in byte 1 of the reply.
constexpr uint8_t kTunnelTransnum = 0xBA;

// Code 3 becomes "(3) Illegal Address". The number tells apart codes that share a text or have
// none of their own.
void SetCodeText(LinkHandle* h, unsigned code) {
    SetErrorText(h, "(%u) %s", code, SymaxErrorText(code));
}

// A code without a text comes back as null, which must not reach %s; the empty string takes its
// place and the number is still shown.
void SetTunnelledModbusText(LinkHandle* h, unsigned code) {
    const char* text = ModbusExceptionText(code);
    SetErrorText(h, "Modbus error reply %u %s", code, text ? text : "");
}

// Steps shared by every request: clear stale replies, take a buffer, mark the route.
MessageBuffer* StartRequest(LinkHandle* h) {
    // A reply left over from an earlier exchange would otherwise be waiting in the queue and could
    // be taken for the answer to this request. Dropping comes before the buffer is taken, so the
    // buffers it returns are already available to the pool.
    DropQueuedReplies(h);
    MessageBuffer* b = TakeRequestBuffer(h);
    if (!b) return nullptr;
    // The mark goes into the handle's own route and so stays there for later requests; OR makes
    // repeating it harmless. It has to be set before the route is encoded, and the count check
    // keeps a route with fewer than two drops untouched.
    if (h->netToNet && h->route.count >= 2) h->route.drops[1] |= 0x8000;
    EncodeSymaxRoute(h->route, b->route);
    return b;
}

// Submits the request and waits for its reply. The request belongs to the transmit queue from then
// on and must not be touched again; a reply that is returned belongs to the caller, who gives it
// back to the pool. Null means that no reply came.
MessageBuffer* Exchange(LinkHandle* h, MessageBuffer* req, uint8_t transnum,
                        const char* noReplyText) {
    // The expected number and the waiting flag are set before the request is queued, because the
    // driver's thread may send it, and a reply may arrive, before SubmitRequest has even returned.
    h->expectedTransnum = transnum;
    h->awaitingReply = 1;
    SubmitRequest(h, req);
    // Set before the wait, so that a null return already has its reason and a text set during the
    // wait is not overwritten. Exchange does not remove it when a reply comes, so callers judge
    // success by the result and not by the text.
    SetErrorText(h, "%s", noReplyText);
    MessageBuffer* reply = WaitReply(h, h->replyTimeout);
    h->awaitingReply = 0;
    return reply;
}

// Only whether the route area decodes matters here; the decoded route is discarded.
bool RouteValid(const MessageBuffer* reply) {
    Route r;
    return DecodeSymaxRoute(reply->route, kRouteAreaSize, &r);
}

// Keeps the low byte of a running counter, so 0xFF is followed by 0x00. Priority messages cut this
// further to six bits.
uint8_t NextTransnum(LinkHandle* h) {
    return static_cast<uint8_t>(h->transaction++ & 0xFF);
}

// Copies up to `room` words from a reply; returns the words the reply held, but never more
// than the caller's buffer takes.
int CopyReplyWords(const MessageBuffer* r, size_t from, unsigned room, uint16_t* words) {
    // Signed arithmetic lets a reply shorter than `from` give zero or less instead of a huge
    // count. Length 10 with data from byte 4 holds 3 words; length 9 holds 2, as the odd last byte
    // is ignored.
    int n = (static_cast<int>(r->length) - static_cast<int>(from)) / 2;
    if (n <= 0) return 0;
    // The reply's length comes from the line, so it is the caller's room that limits what is
    // written to `words`.
    if (static_cast<unsigned>(n) > room) n = static_cast<int>(room);
    for (int i = 0; i < n; ++i)
        words[i] = Get16(r->body + from + 2 * i);
    return n;
}

// Returns the number of words copied, which may be below `count` for a short reply, or 0 with a
// text set when the exchange fails or the controller reports an error.
int Read(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    MessageBuffer* req = StartRequest(h);
    if (!req) return 0;
    uint8_t tn = NextTransnum(h);
    // Registers are numbered from 1 and addressed in bytes: register 1 is address 0 and register
    // 101 is 200 (0x00C8). The 16-bit field covers registers 1 to 32768.
    uint16_t address = static_cast<uint16_t>(2 * (first - 1));
    uint8_t* b = req->body;
    if (h->priority) {
        // The cut number must be the one sent, passed to Exchange and compared with the reply:
        // 0x45 goes out as 0x05, and comparing against 0x45 would reject a good answer.
        tn &= 0x3F;
        // The priority form takes nine bytes, with the address in bytes 5 and 6. Its last byte
        // holds the count less one, so 1 to 256 registers can be expressed, and a count of 0 would
        // ask for 256.
        const uint8_t body[] = {0x20,
                                tn,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address),
                                0,
                                static_cast<uint8_t>(count - 1)};
        std::memcpy(b, body, sizeof body);
        req->length = sizeof body;
    } else {
        // The plain form carries the same address and count less one in six bytes, with the
        // address in bytes 2 and 3.
        const uint8_t body[] = {0x00,
                                tn,
                                static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address),
                                0,
                                static_cast<uint8_t>(count - 1)};
        std::memcpy(b, body, sizeof body);
        req->length = sizeof body;
    }
    MessageBuffer* r = Exchange(h, req, tn, "Read reply timeout");
    if (!r) return 0;
    int result = 0;
    // The route and the transaction number are checked before the opcode, so that neither data nor
    // an error code is taken from a message that answers something else. The length test comes
    // before byte 1 is read.
    if (!RouteValid(r)) {
        SetErrorText(h, "Bad Reply Route");
    } else if (r->length < 2 || r->body[1] != tn) {
        SetErrorText(h, "Bad transnum on reply");
    } else {
        switch (r->body[0]) {
            case 0x86:
                result = CopyReplyWords(r, 4, count, words);
                break;
            // This reply has a status in byte 4 and data from byte 7, where 0x86 has data from
            // byte 4 and no status. With status 0 and length 11 it yields (11 - 7) / 2 = 2 words.
            case 0x90:
                if (r->length > 4 && r->body[4] != 0)
                    SetCodeText(h, r->body[4]);
                else
                    result = CopyReplyWords(r, 7, count, words);
                break;
            case 0xA2:
                SetCodeText(h, r->body[2]);
                break;
            default:
                SetErrorText(h, "Can't deal with Reply Opcode 0x%02X.", r->body[0]);
                break;
        }
    }
    // All outcomes above meet here, so a new case must not return early or the reply buffer would
    // be lost to the pool.
    PoolGive(r);
    return result;
}

// All or nothing: returns `count` when the controller accepts the write, otherwise 0 with a text
// set. The unnamed flag has no effect on Sy/Max writes.
int Write(LinkHandle* h, unsigned first, unsigned count, uint16_t* words, bool) {
    MessageBuffer* req = StartRequest(h);
    if (!req) return 0;
    uint8_t tn = NextTransnum(h);
    uint16_t address = static_cast<uint16_t>(2 * (first - 1));
    uint8_t* b = req->body;
    size_t at;
    // The two forms differ in header length, and `at` carries the start of the data on to the
    // shared loop: byte 5 for priority, byte 4 for plain.
    if (h->priority) {
        tn &= 0x3F;
        b[0] = 0x1E;
        b[1] = tn;
        b[2] = 0;
        Put16(b + 3, address);
        at = 5;
    } else {
        b[0] = 0x02;
        b[1] = tn;
        Put16(b + 2, address);
        at = 4;
    }
    for (unsigned i = 0; i < count; ++i, at += 2)
        Put16(b + at, words[i]);
    // Only the plain form ends with these two bytes. Three words make 4 + 6 + 2 = 12 bytes plain
    // and 5 + 6 = 11 with priority.
    if (!h->priority) {
        b[at++] = 0xFF;
        b[at++] = 0xFF;
    }
    req->length = static_cast<uint16_t>(at);
    MessageBuffer* r = Exchange(h, req, tn, "Write reply timeout");
    if (!r) return 0;
    int ok = 0;
    if (!RouteValid(r) || r->length < 2 || r->body[1] != tn) {
        SetErrorText(h, "Write reply invalid");
    } else if (r->body[0] == 0x80) {
        ok = 1;
    } else if (r->body[0] == 0x92) {
        if (r->body[4] == 0)
            ok = 1;
        else
            SetCodeText(h, r->body[4]);
    } else if (r->body[0] == 0xA2) {
        SetCodeText(h, r->body[2]);
    } else {
        SetErrorText(h, "Write reply invalid");
    }
    PoolGive(r);
    return ok ? static_cast<int>(count) : 0;
}

// Sends a Modbus PDU inside a Sy/Max message; returns the reply or nullptr with a text set.
MessageBuffer* Tunnel(LinkHandle* h, const uint8_t* pdu, size_t len, bool isRead) {
    // The PDU must fit in the body behind the four header bytes; this function does not check it,
    // so callers with variable lengths do so first.
    MessageBuffer* req = StartRequest(h);
    if (!req) return nullptr;
    const uint8_t head[] = {0x22, kTunnelTransnum, 0xD5, 0x00};
    std::memcpy(req->body, head, 4);
    std::memcpy(req->body + 4, pdu, len);
    req->length = static_cast<uint16_t>(4 + len);
    MessageBuffer* r =
        Exchange(h, req, kTunnelTransnum, isRead ? "Read reply timeout" : "Write reply timeout");
    if (!r) return nullptr;
    // Replies with any other opcode end here with their buffer returned, so callers see only 0x92
    // replies and own the ones they get.
    if (!RouteValid(r) || r->length < 2 || r->body[1] != kTunnelTransnum || r->body[0] != 0x92) {
        SetErrorText(h, isRead ? "Read reply invalid" : "Write reply invalid");
        PoolGive(r);
        return nullptr;
    }
    return r;
}

// A tunnelled read that brought no data: a Modbus exception (function code with bit 7 set at
// byte 4, its code at byte 5), or a Sy/Max status in a reply too short to hold a Modbus PDU,
// whose only code byte is the status byte 4.
void TunnelReadError(LinkHandle* h, const MessageBuffer* r) {
    // With six bytes or more both the function code and the exception code are present: 0x84 in
    // byte 4 and 2 in byte 5 report Modbus error 2. The length test keeps a bare status byte with
    // bit 7 set from being read as an exception.
    if (r->length >= 6 && (r->body[4] & 0x80))
        SetTunnelledModbusText(h, r->body[5]);
    else
        SetCodeText(h, r->length >= 5 ? r->body[4] : 0);
}

int Read3X(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    uint8_t pdu[5] = {kFnReadInputRegs};
    // The Modbus request counts registers from 0, so register 1 is sent as 0; unlike the Sy/Max
    // address, it is not doubled.
    Put16(pdu + 1, static_cast<uint16_t>(first - 1));
    Put16(pdu + 3, static_cast<uint16_t>(count));
    MessageBuffer* r = Tunnel(h, pdu, sizeof pdu, true);
    if (!r) return 0;
    int result = 0;
    // The Modbus reply starts at byte 4 with its function code and byte count, which puts the data
    // at byte 6. Two registers give length 10, and (10 - 6) / 2 = 2 words.
    if (r->length >= 6 && !(r->body[4] & 0x80))
        result = CopyReplyWords(r, 6, count, words);
    else
        TunnelReadError(h, r);
    PoolGive(r);
    return result;
}

int Read6X(LinkHandle* h, unsigned file, unsigned record, unsigned count, uint16_t* words) {
    // The 7 counts the bytes after it: the reference type 6, then two bytes each for file, record
    // and register count. File and record are sent as given, with no shift from 1 to 0.
    uint8_t pdu[9] = {kFnReadFileRecord, 7, 6};
    Put16(pdu + 3, static_cast<uint16_t>(file));
    Put16(pdu + 5, static_cast<uint16_t>(record));
    Put16(pdu + 7, static_cast<uint16_t>(count));
    MessageBuffer* r = Tunnel(h, pdu, sizeof pdu, true);
    if (!r) return 0;
    int result = 0;
    // An exception reply ends at byte 5, so anything longer is treated as data. Words begin at
    // byte 8, after the function code, the total length and the record's own length and type.
    if (r->length > 6)
        result = CopyReplyWords(r, 8, count, words);
    else
        TunnelReadError(h, r);
    PoolGive(r);
    return result;
}

int Write6X(LinkHandle* h, unsigned file, unsigned record, unsigned count, uint16_t* words) {
    // The file-record request must be one a device takes (and fit a message body with the
    // tunnel header).
    if (count > kMaxWriteFileRegisters || 4 + 9 + 2 * count > kBodySize) {
        SetErrorText(h, "Illegal write count");
        return 0;
    }
    // The second byte counts what follows it: seven header bytes and the data. Three registers
    // give 13, a PDU of 9 + 6 = 15 bytes and a tunnelled message of 19. That byte can hold the
    // length for up to 124 registers, which matters if the limit above is ever raised.
    uint8_t pdu[9 + 2 * 128] = {kFnWriteFileRecord, static_cast<uint8_t>(2 * count + 7), 6};
    Put16(pdu + 3, static_cast<uint16_t>(file));
    Put16(pdu + 5, static_cast<uint16_t>(record));
    pdu[7] = 0;
    pdu[8] = static_cast<uint8_t>(count);
    for (unsigned i = 0; i < count; ++i)
        Put16(pdu + 9 + 2 * i, words[i]);
    MessageBuffer* r = Tunnel(h, pdu, 9 + 2 * count, false);
    if (!r) return 0;
    int result = 0;
    unsigned code = r->length > 5 ? r->body[5] : 0;
    if (r->length > 6)
        result = r->length;
    else if (r->body[4] != 0)
        SetTunnelledModbusText(h, code);
    else
        SetCodeText(h, code);
    PoolGive(r);
    return result;
}

}  // namespace

// The entries are matched to the LinkOps members by position, so a change of order there must be
// repeated here. Null marks an operation for which Sy/Max supplies no function.
const LinkOps kSymaxOps = {Read,    Write,   Read3X,  nullptr, Read6X,
                           Write6X, nullptr, nullptr, nullptr};

}  // namespace fieldbus
