#include "desktop/engine/internal/reply_rules.h"

#include <algorithm>
#include <cstring>

#include "desktop/engine/status_codes.h"
#include "fieldbus/modbus_wire.h"

namespace engine {

namespace {

using fieldbus::Get16;

void storeWord(void* data, int32_t index, uint16_t value) {
    std::memcpy(static_cast<uint8_t*>(data) + 2 * index, &value, sizeof value);
}

void finish(ModbusRequest& r, int32_t status, int32_t count) {
    r.status = status;
    r.count = count;
}

// Functions 1 and 2: one destination byte per bit, least significant bit of the first data
// byte first. The byte count rounds up to whole bytes, so the bits are cut at the quantity
// asked for.
void bitsReply(ModbusRequest& r, int32_t length, const uint8_t* reply) {
    int32_t byteCount = reply[2];
    if (byteCount > length - 3) return finish(r, kStatusInvalidReply, 0);
    int32_t n = std::min({byteCount * 8, static_cast<int32_t>(Get16(r.pdu + 4)), r.capacity});
    auto* out = static_cast<uint8_t*>(r.data);
    for (int32_t i = 0; i < n; ++i)
        out[i] = (reply[3 + i / 8] >> (i % 8)) & 1;
    finish(r, kStatusOk, n);
}

// Copies `n` big-endian registers into the destination as host-order words.
void storeRegisters(ModbusRequest& r, const uint8_t* words, int32_t n) {
    n = std::min(n, r.capacity / 2);
    for (int32_t i = 0; i < n; ++i)
        storeWord(r.data, i, Get16(words + 2 * i));
}

// Functions 3 and 4. A reply announcing more registers than were asked for cannot answer this
// request (most likely a late reply to another one on a serial line): it is refused with 20 and
// nothing is written. Fewer registers are delivered and counted as they came.
void registersReply(ModbusRequest& r, int32_t length, const uint8_t* reply) {
    int32_t byteCount = reply[2];
    int32_t n = byteCount / 2;
    if (byteCount > length - 3 || n > Get16(r.pdu + 4)) return finish(r, kStatusInvalidReply, 0);
    storeRegisters(r, reply + 3, n);
    finish(r, kStatusOk, std::min(n, r.capacity / 2));
}

// Function 20: one sub-response (length byte, reference type, registers). Same rule for excess
// registers as functions 3 and 4.
void fileRecordsReply(ModbusRequest& r, int32_t length, const uint8_t* reply) {
    if (length < 4) return finish(r, kStatusInvalidReply, 0);
    int32_t n = (reply[3] - 1) / 2;
    if (n > 0 && (5 + 2 * n > length || n > Get16(r.pdu + 8)))
        return finish(r, kStatusInvalidReply, 0);
    storeRegisters(r, reply + 5, n);
    finish(r, kStatusOk, std::min(n, r.capacity / 2));
}

// Functions 5, 6, 15, 16: the echo of address and value (or first and quantity).
void writeEcho(ModbusRequest& r, int32_t length, const uint8_t* reply, int32_t items) {
    if (length < 6 || std::memcmp(reply + 2, r.pdu + 2, 4) != 0)
        return finish(r, kStatusInvalidReply, 0);
    finish(r, kStatusOk, items);
}

}  // namespace

void applyReply(ModbusRequest& r, int32_t length, const uint8_t* reply) {
    const uint8_t function = reply[1];
    const uint8_t requested = r.pdu[1];
    if (function > 0x80) {
        // The device's code is kept as it came (a tunnelled refusal arrives as 37, codes of 48
        // and more have texts of their own); only 0 would read as success and is malformed.
        int32_t code = length >= 3 ? reply[2] : 0;
        bool usable = (function & 0x7F) == requested && code > 0;
        return finish(r, usable ? code : kStatusInvalidReply, 0);
    }
    if (function != requested) return finish(r, kStatusInvalidReply, 0);
    switch (function) {
        case fieldbus::kFnReadCoils:
        case fieldbus::kFnReadInputs:
            if (length < 3) return finish(r, kStatusInvalidReply, 0);
            return bitsReply(r, length, reply);
        case fieldbus::kFnReadHolding:
        case fieldbus::kFnReadInputRegs:
            if (length < 3) return finish(r, kStatusInvalidReply, 0);
            return registersReply(r, length, reply);
        case fieldbus::kFnWriteCoil:
        case fieldbus::kFnWriteRegister:
            return writeEcho(r, length, reply, 1);
        case fieldbus::kFnWriteCoils:
        case fieldbus::kFnWriteRegisters:
            return writeEcho(r, length, reply, Get16(r.pdu + 4));
        // Functions 7 and 8 deliver one item: the status byte, or the echoed data word.
        case fieldbus::kFnReadExceptionStatus:
            if (length < 3) return finish(r, kStatusInvalidReply, 0);
            if (r.capacity >= 1) *static_cast<uint8_t*>(r.data) = reply[2];
            return finish(r, kStatusOk, 1);
        case fieldbus::kFnDiagnostics:
            if (length < 6 || std::memcmp(reply + 2, r.pdu + 2, 2) != 0)
                return finish(r, kStatusInvalidReply, 0);
            // The data word goes out as received, in wire order, like the request's words.
            if (r.capacity >= 2) std::memcpy(r.data, reply + 4, 2);
            return finish(r, kStatusOk, 1);
        case fieldbus::kFnReadFileRecord:
            return fileRecordsReply(r, length, reply);
        case fieldbus::kFnWriteFileRecord:
            // The whole echo must match: a shorter one is not a confirmation.
            if (length != r.length || std::memcmp(reply + 2, r.pdu + 2, length - 2) != 0)
                return finish(r, kStatusInvalidReply, 0);
            return finish(r, kStatusOk, Get16(r.pdu + 8));
        default: {
            // A function without a rule of its own (sendPdu) finishes with 0 and the reply data
            // after the function code goes into the caller's buffer as far as it reaches. Left
            // at "queued" (35) it could never be collected, and its record would be lost to the
            // pool for good.
            int32_t n = std::min(length - 2, r.capacity);
            if (n > 0) std::memcpy(r.data, reply + 2, static_cast<size_t>(n));
            return finish(r, kStatusOk, std::max(n, 0));
        }
    }
}

bool replyFitsRequest(const ModbusRequest& r, int32_t length, const uint8_t* reply) {
    const uint8_t function = reply[1];
    const uint8_t requested = r.pdu[1];
    if (reply[0] != r.pdu[0]) return false;
    if (function > 0x80) return (function & 0x7F) == requested && length >= 3;
    if (function != requested) return false;
    auto echoes = [&](int32_t bytes) {
        return length >= 2 + bytes && std::memcmp(reply + 2, r.pdu + 2, bytes) == 0;
    };
    switch (function) {
        case fieldbus::kFnReadCoils:
        case fieldbus::kFnReadInputs:
            return length >= 3 && reply[2] == (Get16(r.pdu + 4) + 7) / 8;
        case fieldbus::kFnReadHolding:
        case fieldbus::kFnReadInputRegs:
            return length >= 3 && reply[2] == 2 * Get16(r.pdu + 4);
        case fieldbus::kFnReadFileRecord:
            // One sub-response: its length byte counts the reference type and the records.
            return length >= 4 && reply[3] == 2 * Get16(r.pdu + 8) + 1;
        case fieldbus::kFnWriteCoil:
        case fieldbus::kFnWriteRegister:
        case fieldbus::kFnWriteCoils:
        case fieldbus::kFnWriteRegisters:
            return echoes(4);
        case fieldbus::kFnDiagnostics:
            return echoes(2);
        case fieldbus::kFnWriteFileRecord:
            return length == r.length && echoes(length - 2);
        default:
            return true;
    }
}

}  // namespace engine
