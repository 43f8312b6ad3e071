// Modbus requests over a socket: MBAP frames (Modbus TCP) and RTU frames over TCP.
#include <cstring>

#include "fieldbus/internal/modbus_master.h"
#include "fieldbus/internal/modbus_pdu.h"
#include "fieldbus/internal/tcp_transport.h"
#include "fieldbus/link_tap.h"
#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace fieldbus {

namespace {

// A received reply: the unit (or address) and the PDU inside the frame buffer.
struct Reply {
    uint8_t unit = 0;
    const uint8_t* pdu = nullptr;
    size_t pduLen = 0;
};

// Sends one MBAP request and receives its reply into buf. Only a frame with the request's own
// transaction id is the reply; frames with other ids (late replies, or ids the request never
// had) are passed over, and all of it ends at the deadline counted from the send.
bool TcpExchange(LinkHandle* h, const uint8_t* pdu, size_t pduLen, uint8_t* buf, Reply* reply) {
    uint16_t tid = ++h->transaction;
    uint8_t frame[7 + kMaxRequestPdu];
    Put16(frame, tid);
    Put16(frame + 2, 0);
    Put16(frame + 4, static_cast<uint16_t>(pduLen + 1));
    frame[6] = static_cast<uint8_t>(h->route.count);
    std::memcpy(frame + 7, pdu, pduLen);
    DrainSocket(h);
    const uint32_t deadline = TcpReplyDeadline(h);
    if (!SendFrame(h, frame, 7 + pduLen)) return false;
    TapSent(h, frame, 7 + pduLen, pdu[0]);
    for (;;) {
        size_t n = ReceiveMbapFrame(h, buf, deadline);
        if (n == 0) return false;
        if (Get16(buf) != tid) {
            // An id this handle sent before answers a request that has given up on it.
            const uint16_t behind = static_cast<uint16_t>(tid - Get16(buf));
            TapDropped(h, buf, n,
                       behind < 0x8000 ? traffic::DropReason::kLateReply
                                       : traffic::DropReason::kWrongTransaction);
            continue;
        }
        if (Get16(buf + 2) != 0) {
            TapDropped(h, buf, n, traffic::DropReason::kNoise);
            SetErrorText(h, "Reply protocol id %u is not Modbus", Get16(buf + 2));
            return false;
        }
        TapReceived(h, buf, n, buf[6], buf[7]);
        reply->unit = buf[6];
        reply->pdu = buf + 7;
        reply->pduLen = n - 7;  // the reader refuses frames shorter than unit and function
        return true;
    }
}

// Sends one RTU frame over the socket and receives the reply into buf. An RTU frame carries
// nothing that says which request it answers: once a reply has not come whole (a timeout, an
// abort, a frame that could not be read), the rest of it or all of it may still come, so the
// connection is reopened before the next request and the late reply dies with the old one.
bool RtuTcpExchange(LinkHandle* h, const uint8_t* pdu, size_t pduLen, uint8_t* buf, Reply* reply) {
    if (h->replyMayBeLate) ReconnectTcp(h);
    uint8_t frame[3 + kMaxRequestPdu];
    frame[0] = static_cast<uint8_t>(h->route.count);
    std::memcpy(frame + 1, pdu, pduLen);
    uint16_t crc = wire_checks::Crc16(frame, pduLen + 1);
    frame[pduLen + 1] = static_cast<uint8_t>(crc & 0xFF);
    frame[pduLen + 2] = static_cast<uint8_t>(crc >> 8);
    DrainSocket(h);
    const uint32_t deadline = TcpReplyDeadline(h);
    if (!SendFrame(h, frame, pduLen + 3)) return false;
    TapSent(h, frame, pduLen + 3, pdu[0]);
    h->replyMayBeLate = true;  // a reconnect on a socket error clears it
    size_t n = ReceiveRtuFrame(h, buf, deadline);
    if (n == 0) return false;
    h->replyMayBeLate = false;
    if (n < 4 || wire_checks::Crc16(buf, n) != 0) {
        TapDropped(h, buf, n,
                   n < 4 ? traffic::DropReason::kIncomplete : traffic::DropReason::kBadCrc);
        SetErrorText(h, "Reply CRC error");
        return false;
    }
    TapReceived(h, buf, n, buf[0], buf[1]);
    reply->unit = buf[0];
    reply->pdu = buf + 1;
    reply->pduLen = n - 3;
    return true;
}

using Exchanger = bool (*)(LinkHandle*, const uint8_t*, size_t, uint8_t*, Reply*);

// Checks common to every reply: drop, exception, opcode.
bool CheckHeader(LinkHandle* h, const Reply& r, uint8_t function) {
    if (r.unit != static_cast<uint8_t>(h->route.count)) {
        SetErrorText(h, "Reply drop doesn't match query");
        return false;
    }
    if (r.pduLen >= 1 && r.pdu[0] == (function | 0x80)) {
        SetTcpExceptionText(h, r.pduLen >= 2 ? r.pdu[1] : 0);
        return false;
    }
    if (r.pduLen < 1 || r.pdu[0] != function) {
        SetErrorText(h, "Reply opcode doesn't match query");
        return false;
    }
    return true;
}

int DoRead(Exchanger exchange, LinkHandle* h, uint8_t function, unsigned first, unsigned count,
           uint16_t* words) {
    uint8_t pdu[8];
    size_t len =
        BuildReadPdu(pdu, function, static_cast<uint16_t>(first - 1), static_cast<uint16_t>(count));
    uint8_t buf[kRtuReplyBufferSize];
    Reply r;
    if (!exchange(h, pdu, len, buf, &r) || !CheckHeader(h, r, function)) return 0;
    unsigned expected = ReplyByteCount(function, count);
    unsigned byteCount = r.pduLen >= 2 ? r.pdu[1] : 0;
    // The data must really be there: a short frame is refused like a wrong byte count.
    if (byteCount != expected || r.pduLen < 2 + expected) {
        SetErrorText(h, "Reply length %u doesn't match query %u", byteCount, count);
        return 0;
    }
    if (function <= kFnReadInputs)
        CopyPackedBitsOut(r.pdu + 2, byteCount, WordsForRead(function, count), words);
    else
        CopyWordsOut(r.pdu + 2, count, words);
    return 1;
}

int DoWritePdu(Exchanger exchange, LinkHandle* h, const uint8_t* pdu, size_t len) {
    uint8_t buf[kRtuReplyBufferSize];
    Reply r;
    if (!exchange(h, pdu, len, buf, &r) || !CheckHeader(h, r, pdu[0])) return 0;
    if (!WriteEchoMatches(pdu, len, r.pdu, r.pduLen)) {
        SetErrorText(h, "Reply doesn't echo the query");
        return 0;
    }
    return 1;
}

int DoWrite(Exchanger exchange, LinkHandle* h, uint8_t function, unsigned first, unsigned count,
            const void* data) {
    uint8_t pdu[kMaxRequestPdu];
    size_t len = BuildWritePdu(pdu, function, static_cast<uint16_t>(first - 1),
                               static_cast<uint16_t>(count), data);
    return DoWritePdu(exchange, h, pdu, len);
}

int DoReadFile(Exchanger exchange, LinkHandle* h, unsigned file, unsigned record, unsigned count,
               uint16_t* words) {
    uint8_t pdu[10];
    size_t len = BuildReadFilePdu(pdu, static_cast<uint16_t>(file), static_cast<uint16_t>(record),
                                  static_cast<uint16_t>(count));
    uint8_t buf[kRtuReplyBufferSize];
    Reply r;
    if (!exchange(h, pdu, len, buf, &r) || !CheckHeader(h, r, kFnReadFileRecord)) return 0;
    unsigned respLen = r.pduLen >= 2 ? r.pdu[1] : 0;
    if (respLen != 2 * count + 2 || r.pduLen < 4 + 2 * count) {
        SetErrorText(h, "Reply length %u doesn't match query %u", respLen, count);
        return 0;
    }
    // The one sub-response must be the one asked for, as the serial master checks: its own
    // length, and registers of file memory (reference type 6).
    if (r.pdu[2] != 2 * count + 1) {
        SetErrorText(h, "Read reply was wrong size (b)");
        return 0;
    }
    if (r.pdu[3] != 6) {
        SetErrorText(h, "Read reply had wrong reference type");
        return 0;
    }
    CopyWordsOut(r.pdu + 4, count, words);
    return 1;
}

int DoWriteFile(Exchanger exchange, LinkHandle* h, uint8_t refType, unsigned file, unsigned record,
                unsigned count, const uint16_t* words) {
    uint8_t pdu[kMaxRequestPdu];
    size_t len =
        BuildWriteFilePdu(pdu, refType, static_cast<uint16_t>(file), static_cast<uint16_t>(record),
                          static_cast<uint16_t>(count), words);
    return DoWritePdu(exchange, h, pdu, len);
}

template <Exchanger X>
struct Ops {
    static int Read(LinkHandle* h, uint8_t fn, unsigned first, unsigned count, uint16_t* w) {
        return DoRead(X, h, fn, first, count, w);
    }
    static int Write(LinkHandle* h, uint8_t fn, unsigned first, unsigned count, const void* d) {
        return DoWrite(X, h, fn, first, count, d);
    }
    static int ReadFile(LinkHandle* h, unsigned file, unsigned rec, unsigned count, uint16_t* w) {
        return DoReadFile(X, h, file, rec, count, w);
    }
    static int WriteFile(LinkHandle* h, unsigned file, unsigned rec, unsigned count,
                         const uint16_t* w) {
        return DoWriteFile(X, h, 6, file, rec, count, w);
    }
    static int WriteInputRegs(LinkHandle* h, unsigned first, unsigned count, const uint16_t* w) {
        return DoWriteFile(X, h, 3, 0, first - 1, count, w);
    }
    static constexpr ModbusTransport kTable = {Read, Write, ReadFile, WriteFile, WriteInputRegs};
};

}  // namespace

const ModbusTransport kModbusTcp = Ops<TcpExchange>::kTable;
const ModbusTransport kModbusRtuTcp = Ops<RtuTcpExchange>::kTable;

}  // namespace fieldbus
