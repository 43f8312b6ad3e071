// Modbus requests over a serial line: the request travels in a message buffer to the reader
// thread's transmit machine, the reply comes back through the receive queue.
#include <cstring>

#include "fieldbus/internal/modbus_master.h"
#include "fieldbus/internal/modbus_pdu.h"
#include "fieldbus/internal/serial_link.h"
#include "fieldbus/internal/serial_request.h"
#include "fieldbus/internal/wait_reply.h"
#include "fieldbus/modbus_wire.h"
#include "platform/tick.h"

namespace fieldbus {

namespace {

constexpr unsigned kMaxCopyWords = 125;

// Sends the request built in `req` and waits for its reply; nullptr with the no-reply text set.
// The checks that follow refuse a frame that cannot be the reply (address, function, byte
// count, echo), such as a late reply to an earlier request. After a timeout the request first
// waits for the late reply within its own reply timeout (serial_link.h has the rule).
MessageBuffer* Exchange(LinkHandle* h, MessageBuffer* req, const char* noReplyText) {
    req->route[0] = static_cast<uint8_t>(h->route.count);
    const uint32_t deadline = ReplyDeadline(h);
    SetErrorText(h, "%s", noReplyText);
    if (h->replyMayBeLate && !SerialWaitLateReply(h, deadline)) {
        PoolGive(req);
        return nullptr;
    }
    h->awaitingReply = 1;
    DropQueuedReplies(h);
    const uint32_t sentAt = platform::TickMs();
    SubmitRequest(h, req);
    SetErrorText(h, "%s", noReplyText);
    MessageBuffer* reply = WaitReplyUntil(h, deadline);
    h->awaitingReply = 0;
    if (!reply) SerialNoteTimeout(h, sentAt, deadline);
    return reply;
}

bool WrongDrop(LinkHandle* h, const MessageBuffer* reply) {
    return reply->route[0] != static_cast<uint8_t>(h->route.count);
}

bool IsException(const MessageBuffer* reply) {
    return reply->length >= 1 && (reply->body[0] & 0x80) != 0;
}

unsigned ExceptionCode(const MessageBuffer* reply) {
    return reply->length >= 2 ? reply->body[1] : 0;
}

int SerialRead(LinkHandle* h, uint8_t function, unsigned first, unsigned count, uint16_t* words) {
    MessageBuffer* req = TakeRequestBuffer(h);
    if (!req) return 0;
    req->length = static_cast<uint16_t>(BuildReadPdu(
        req->body, function, static_cast<uint16_t>(first - 1), static_cast<uint16_t>(count)));
    MessageBuffer* reply = Exchange(h, req, "No reply to read command");
    if (!reply) return 0;
    int result = 0;
    unsigned expected = ReplyByteCount(function, count);
    unsigned byteCount = reply->length >= 2 ? reply->body[1] : 0;
    unsigned nWords = WordsForRead(function, count);
    if (WrongDrop(h, reply)) {
        SetErrorText(h, "Read reply had wrong drop");
    } else if (IsException(reply)) {
        SetSerialExceptionText(h, ExceptionCode(reply));
    } else if (reply->length < 1 || reply->body[0] != function) {
        SetErrorText(h, "Read reply had wrong opcode");
    } else if (byteCount != (expected & 0xFF) || expected > 0xFF) {
        SetErrorText(h, "Reply length %u doesn't match query %u", byteCount, count);
    } else if (reply->length != byteCount + 2) {
        SetErrorText(h, "Read reply was wrong size");
    } else if (nWords > kMaxCopyWords) {
        SetErrorText(h, "Copy overrunning Buffer. %u", nWords);
    } else {
        if (function <= kFnReadInputs)
            CopyPackedBitsOut(reply->body + 2, byteCount, nWords, words);
        else
            CopyWordsOut(reply->body + 2, nWords, words);
        result = static_cast<int>(nWords);
    }
    PoolGive(reply);
    return result;
}

// Checks shared by the writes: size, drop, exception, opcode, echo of the request.
int CheckWriteReply(LinkHandle* h, MessageBuffer* reply, const uint8_t* request, size_t requestLen,
                    unsigned size) {
    const uint8_t function = request[0];
    int ok = 0;
    if (reply->length != size) {
        SetErrorText(h, "Write reply was wrong size");
    } else if (WrongDrop(h, reply)) {
        SetErrorText(h, "Write reply had wrong drop");
    } else if (IsException(reply)) {
        SetSerialExceptionText(h, ExceptionCode(reply));
    } else if (reply->body[0] != function) {
        SetErrorText(h, "Write reply had wrong opcode");
    } else if (!WriteEchoMatches(request, requestLen, reply->body, reply->length)) {
        SetErrorText(h, "Write reply doesn't echo the query");
    } else {
        ok = 1;
    }
    PoolGive(reply);
    return ok;
}

int SerialWrite(LinkHandle* h, uint8_t function, unsigned first, unsigned count, const void* data) {
    if (function == kFnWriteRegister && count != 1) return 0;
    MessageBuffer* req = TakeRequestBuffer(h);
    if (!req) return 0;
    uint8_t sent[kMaxRequestPdu];
    const size_t len = BuildWritePdu(sent, function, static_cast<uint16_t>(first - 1),
                                     static_cast<uint16_t>(count), data);
    if (len > kBodySize) {
        PoolGive(req);
        SetErrorText(h, "Illegal write count");
        return 0;
    }
    std::memcpy(req->body, sent, len);
    req->length = static_cast<uint16_t>(len);
    MessageBuffer* reply = Exchange(h, req, "No reply to write command");
    if (!reply) return 0;
    if (!CheckWriteReply(h, reply, sent, len, 5)) return 0;
    return static_cast<int>(function == kFnWriteCoils ? (count + 7) / 8 : count);
}

int SerialReadFile(LinkHandle* h, unsigned file, unsigned record, unsigned count, uint16_t* words) {
    MessageBuffer* req = TakeRequestBuffer(h);
    if (!req) return 0;
    req->length = static_cast<uint16_t>(BuildReadFilePdu(req->body, static_cast<uint16_t>(file),
                                                         static_cast<uint16_t>(record),
                                                         static_cast<uint16_t>(count)));
    MessageBuffer* reply = Exchange(h, req, "No reply to read command");
    if (!reply) return 0;
    int result = 0;
    const uint8_t* b = reply->body;
    unsigned len = reply->length;
    if (WrongDrop(h, reply)) {
        SetErrorText(h, "Read reply had wrong drop");
    } else if (IsException(reply)) {
        SetSerialExceptionText(h, ExceptionCode(reply));
    } else if (len < 1 || b[0] != kFnReadFileRecord) {
        SetErrorText(h, "Read reply had wrong opcode");
    } else if (len < 2 || b[1] != ((2 * count + 2) & 0xFF)) {
        SetErrorText(h, "Read reply was wrong size (a)");
    } else if (len < 3 || b[2] != ((2 * count + 1) & 0xFF)) {
        SetErrorText(h, "Read reply was wrong size (b)");
    } else if (len < 4 || b[3] != 6) {
        SetErrorText(h, "Read reply had wrong reference type");
    } else if (len != 2 * count + 4) {
        SetErrorText(h, "Read reply was wrong size (c)");
    } else {
        CopyWordsOut(b + 4, count, words);
        result = static_cast<int>(count);
    }
    PoolGive(reply);
    return result;
}

int SerialWriteFileRecord(LinkHandle* h, uint8_t refType, unsigned file, unsigned record,
                          unsigned count, const uint16_t* words) {
    // The request, with the address in front, must fit a message buffer: 127 registers at most.
    if (9 + 2 * count + 1 > kBodySize) {
        SetErrorText(h, "Illegal write count");
        return 0;
    }
    MessageBuffer* req = TakeRequestBuffer(h);
    if (!req) return 0;
    uint8_t sent[kMaxRequestPdu];
    const size_t len =
        BuildWriteFilePdu(sent, refType, static_cast<uint16_t>(file), static_cast<uint16_t>(record),
                          static_cast<uint16_t>(count), words);
    std::memcpy(req->body, sent, len);  // fits: checked against the body size above
    req->length = static_cast<uint16_t>(len);
    MessageBuffer* reply = Exchange(h, req, "No reply to write command");
    if (!reply) return 0;
    if (!CheckWriteReply(h, reply, sent, len, 2 * count + 9)) return 0;
    return static_cast<int>(count);
}

int SerialWriteFile(LinkHandle* h, unsigned file, unsigned record, unsigned count,
                    const uint16_t* words) {
    return SerialWriteFileRecord(h, 6, file, record, count, words);
}

int SerialWriteInputRegs(LinkHandle* h, unsigned first, unsigned count, const uint16_t* words) {
    return SerialWriteFileRecord(h, 3, 0, first - 1, count, words);
}

}  // namespace

void SetSerialExceptionText(LinkHandle* h, unsigned code) {
    const char* text = ModbusExceptionText(code);
    SetErrorText(h, "Modbus error reply %u %s", code, text ? text : "");
}

void SetTcpExceptionText(LinkHandle* h, unsigned code) {
    const char* text = ModbusExceptionText(code);
    if (text)
        SetErrorText(h, "%s", text);
    else
        SetErrorText(h, "Modbus error reply %u", code);
}

const ModbusTransport kModbusSerial = {SerialRead, SerialWrite, SerialReadFile, SerialWriteFile,
                                       SerialWriteInputRegs};

}  // namespace fieldbus
