/*
 * Answers one Modbus request against a unit's tables and file records. HandlePdu checks the
 * length, locks the memory and picks a handler by function code. Each table or file handler checks
 * the request's layout, range and injected faults and only then touches memory, so a malformed or
 * out-of-range request changes nothing. Register writes that cover the command register go on to
 * RunCommandRegister, which stores its picture through the same WriteFileRecords call as a file
 * write. Refusals are built by Exception.
 */
#include "tools/devsim/pdu_handler.h"

#include <cstring>

#include "fieldbus/modbus_wire.h"
#include "tools/devsim/lcd_picture.h"

namespace devsim {

using fieldbus::Get16;
using fieldbus::Put16;

namespace {

enum : uint8_t {
    kIllegalFunction = 1,
    kIllegalAddress = 2,
    kIllegalValue = 3,
    kDeviceFailure = 4,
};

constexpr uint8_t kRefInputRegisters = 3;
constexpr uint8_t kRefFile = 6;

// The top bit of the function code marks a refusal: a refused function 3 is answered 0x83, then
// the code.
size_t Exception(uint8_t function, uint8_t code, uint8_t* reply) {
    reply[0] = static_cast<uint8_t>(function | 0x80);
    reply[1] = code;
    return 2;
}

// Range check shared by the four tables: quantity first, then the injected fault, then the
// address, the order in which a device reports them.
uint8_t CheckRange(uint32_t address, uint32_t count, uint32_t maxCount, const HandlerOptions& o) {
    if (count < 1 || count > maxCount) return kIllegalValue;
    // Addresses on the wire count from 0 and fault ranges from 1, hence the + 1. FaultCode needs a
    // count of at least 1, which the line above guarantees.
    if (uint8_t code = FaultCode(o, address + 1, count)) return code;
    // With size 100, address 99 and count 1 give 100 and pass, while count 2 gives 101 and is
    // refused.
    if (address + count > o.size) return kIllegalAddress;
    return 0;
}

size_t ReadBits(const std::vector<uint8_t>& table, const HandlerOptions& o, const uint8_t* rq,
                size_t len, uint8_t* reply) {
    if (len != 5) return Exception(rq[0], kIllegalValue, reply);
    uint32_t address = Get16(rq + 1), count = Get16(rq + 3);
    if (uint8_t ex = CheckRange(address, count, 2000, o)) return Exception(rq[0], ex, reply);
    // Rounds up to whole bytes: 10 points take 2 bytes.
    size_t bytes = (count + 7) / 8;
    reply[0] = rq[0];
    reply[1] = static_cast<uint8_t>(bytes);
    std::memset(reply + 2, 0, bytes);
    for (uint32_t i = 0; i < count; ++i)
        if (table[address + i]) reply[2 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    return 2 + bytes;
}

size_t ReadWords(const std::vector<uint16_t>& table, const HandlerOptions& o, const uint8_t* rq,
                 size_t len, uint8_t* reply) {
    if (len != 5) return Exception(rq[0], kIllegalValue, reply);
    uint32_t address = Get16(rq + 1), count = Get16(rq + 3);
    if (uint8_t ex = CheckRange(address, count, 125, o)) return Exception(rq[0], ex, reply);
    reply[0] = rq[0];
    reply[1] = static_cast<uint8_t>(2 * count);
    for (uint32_t i = 0; i < count; ++i)
        Put16(reply + 2 + 2 * i, table[address + i]);
    return 2 + 2 * count;
}

// Callers choose how much to confirm: the whole request for a single write, the first 5 bytes
// (function, address, quantity) for a multiple one. The two buffers must not overlap, as memcpy
// requires.
size_t Echo(const uint8_t* rq, size_t len, uint8_t* reply) {
    std::memcpy(reply, rq, len);
    return len;
}

size_t WriteCoil(UnitMemory& m, const HandlerOptions& o, const uint8_t* rq, size_t len,
                 uint8_t* reply) {
    if (len != 5) return Exception(rq[0], kIllegalValue, reply);
    uint16_t value = Get16(rq + 3);
    if (value != 0 && value != 0xFF00) return Exception(rq[0], kIllegalValue, reply);
    uint32_t address = Get16(rq + 1);
    if (uint8_t ex = CheckRange(address, 1, 1, o)) return Exception(rq[0], ex, reply);
    m.coils[address] = value ? 1 : 0;
    return Echo(rq, len, reply);
}

size_t WriteRegister(UnitMemory& m, const HandlerOptions& o, const uint8_t* rq, size_t len,
                     uint8_t* reply) {
    if (len != 5) return Exception(rq[0], kIllegalValue, reply);
    uint32_t address = Get16(rq + 1);
    if (uint8_t ex = CheckRange(address, 1, 1, o)) return Exception(rq[0], ex, reply);
    m.holding[address] = Get16(rq + 3);
    // kCommandRegister counts from 1, so its wire address is 8173. The value is stored before the
    // command runs, since RunCommandRegister reads it from the table, and it stays there if the
    // command fails.
    if (address == kCommandRegister - 1u && !RunCommandRegister(m))
        return Exception(rq[0], kDeviceFailure, reply);
    return Echo(rq, len, reply);
}

size_t WriteCoils(UnitMemory& m, const HandlerOptions& o, const uint8_t* rq, size_t len,
                  uint8_t* reply) {
    if (len < 6) return Exception(rq[0], kIllegalValue, reply);
    uint32_t address = Get16(rq + 1), count = Get16(rq + 3), bytes = rq[5];
    // Quantity, byte count and length must all agree: 10 coils need 2 data bytes and a length of
    // 8. This keeps the loop below inside the request.
    if (bytes != (count + 7) / 8 || len != 6 + bytes) return Exception(rq[0], kIllegalValue, reply);
    if (uint8_t ex = CheckRange(address, count, 1968, o)) return Exception(rq[0], ex, reply);
    for (uint32_t i = 0; i < count; ++i)
        m.coils[address + i] = (rq[6 + i / 8] >> (i % 8)) & 1;
    return Echo(rq, 5, reply);
}

size_t WriteRegisters(UnitMemory& m, const HandlerOptions& o, const uint8_t* rq, size_t len,
                      uint8_t* reply) {
    if (len < 6) return Exception(rq[0], kIllegalValue, reply);
    uint32_t address = Get16(rq + 1), count = Get16(rq + 3), bytes = rq[5];
    if (bytes != 2 * count || len != 6 + bytes) return Exception(rq[0], kIllegalValue, reply);
    if (uint8_t ex = CheckRange(address, count, 123, o)) return Exception(rq[0], ex, reply);
    for (uint32_t i = 0; i < count; ++i)
        m.holding[address + i] = Get16(rq + 6 + 2 * i);
    // True when the block covers wire address 8173: a write of 4 registers from 8170 sums to 8174
    // and runs the command, a write of 3 sums to 8173 and does not.
    if (address < kCommandRegister && address + count >= kCommandRegister && !RunCommandRegister(m))
        return Exception(rq[0], kDeviceFailure, reply);
    return Echo(rq, 5, reply);
}

// One sub-request of functions 20 and 21.
struct FileRef {
    uint8_t type;
    uint16_t file;
    uint16_t record;
    uint16_t count;
};

FileRef ParseRef(const uint8_t* p) {
    return {p[0], Get16(p + 1), Get16(p + 3), Get16(p + 5)};
}

// Reference type 6 addresses a 6x file; type 3 with file 0 addresses input registers by their
// wire address.
uint8_t CheckRef(const FileRef& r, const HandlerOptions& o) {
    if (r.count < 1) return kIllegalValue;
    if (r.type == kRefFile) {
        // Record numbers are passed as they are, because fault ranges for files use the same
        // numbering; the input registers below need the + 1.
        if (uint8_t code = FaultCode(o, r.record, r.count)) return code;
        return r.record + r.count > kFileRecords ? kIllegalAddress : 0;
    }
    if (r.type == kRefInputRegisters && r.file == 0) {
        if (uint8_t code = FaultCode(o, r.record + 1u, r.count)) return code;
        return r.record + r.count > o.size ? kIllegalAddress : 0;
    }
    return kIllegalAddress;
}

size_t ReadFile(UnitMemory& m, const HandlerOptions& o, const uint8_t* rq, size_t len,
                uint8_t* reply) {
    if (len < 2) return Exception(rq[0], kIllegalValue, reply);
    size_t bytes = rq[1];
    if (bytes < 7 || bytes % 7 != 0 || len != 2 + bytes)
        return Exception(rq[0], kIllegalValue, reply);
    size_t out = 2;
    // The first pass checks every sub-request and adds up the reply size, so that the second
    // cannot write past kMaxPdu. One sub-request for 124 records needs 2 + 2 + 248 = 252 bytes and
    // passes; 125 records need 254 and are refused.
    for (size_t at = 2; at < len; at += 7) {
        FileRef r = ParseRef(rq + at);
        if (uint8_t ex = CheckRef(r, o)) return Exception(rq[0], ex, reply);
        if (out + 2 + 2u * r.count > kMaxPdu) return Exception(rq[0], kIllegalValue, reply);
        out += 2 + 2u * r.count;
    }
    reply[0] = rq[0];
    reply[1] = static_cast<uint8_t>(out - 2);
    out = 2;
    for (size_t at = 2; at < len; at += 7) {
        FileRef r = ParseRef(rq + at);
        // The length byte counts the type byte as well as the data: 2 records give 5.
        reply[out++] = static_cast<uint8_t>(2 * r.count + 1);
        reply[out++] = r.type;
        for (uint16_t i = 0; i < r.count; ++i, out += 2) {
            uint16_t v = r.type == kRefFile
                             ? m.FileRecord(r.file, static_cast<uint16_t>(r.record + i))
                             : m.inputRegs[r.record + i];
            Put16(reply + out, v);
        }
    }
    return out;
}

size_t WriteFile(UnitMemory& m, const HandlerOptions& o, const uint8_t* rq, size_t len,
                 uint8_t* reply) {
    if (len < 2 || len != 2u + rq[1]) return Exception(rq[0], kIllegalValue, reply);
    // Every sub-request is checked before anything is written.
    size_t at = 2;
    while (at < len) {
        if (len - at < 7) return Exception(rq[0], kIllegalValue, reply);
        FileRef r = ParseRef(rq + at);
        // The data must fit in what is left after the 7-byte header; this also keeps the later
        // walks from stepping past len.
        if (r.count < 1 || len - at - 7 < 2u * r.count)
            return Exception(rq[0], kIllegalValue, reply);
        if (uint8_t ex = CheckRef(r, o)) return Exception(rq[0], ex, reply);
        at += 7 + 2u * r.count;
    }
    if (at == 2) return Exception(rq[0], kIllegalValue, reply);
    // The file records go in one step, so that a full store refuses the whole request.
    RecordWrite records[kMaxPdu / 2];
    // Each record takes 2 bytes of a request of at most kMaxPdu bytes, so n cannot outgrow the
    // array. It stays 0 when every sub-request names input registers.
    size_t n = 0;
    for (at = 2; at < len; at += 7 + 2u * ParseRef(rq + at).count) {
        FileRef r = ParseRef(rq + at);
        for (uint16_t i = 0; i < r.count && r.type == kRefFile; ++i)
            records[n++] = {r.file, static_cast<uint16_t>(r.record + i),
                            Get16(rq + at + 7 + 2 * i)};
    }
    if (!m.WriteFileRecords(records, n)) return Exception(rq[0], kDeviceFailure, reply);
    // Input registers follow once the records are stored. This step has no way to fail, so a
    // refused store leaves the registers untouched too.
    for (at = 2; at < len; at += 7 + 2u * ParseRef(rq + at).count) {
        FileRef r = ParseRef(rq + at);
        for (uint16_t i = 0; i < r.count && r.type != kRefFile; ++i)
            m.inputRegs[r.record + i] = Get16(rq + at + 7 + 2 * i);
    }
    return Echo(rq, len, reply);
}

}  // namespace

// Two ranges overlap when each starts no later than the other ends: a request for 3 points from 8
// ends at 10 and touches a fault on 10..20. The end is first + count - 1, so callers rule out a
// count of 0 beforehand.
uint8_t FaultCode(const HandlerOptions& o, uint32_t first, uint32_t count) {
    for (const FaultRange& f : o.faults)
        if (first <= f.last && first + count - 1 >= f.first) return f.code;
    return 0;
}

// Takes no lock itself, because HandlePdu already holds the mutex and std::mutex is not recursive.
// Any other value in the register counts as success with nothing to do.
bool RunCommandRegister(UnitMemory& m) {
    if (m.holding[kCommandRegister - 1] != kLcdPictureCommand) return true;
    uint16_t words[kLcdRegisters];
    DrawLcdTestPicture(words);
    RecordWrite records[kLcdRegisters];
    for (int i = 0; i < kLcdRegisters; ++i)
        records[i] = {kLcdFile, static_cast<uint16_t>(i), words[i]};
    return m.WriteFileRecords(records, kLcdRegisters);
}

size_t HandlePdu(UnitMemory& memory, const HandlerOptions& options, const uint8_t* request,
                 size_t length, uint8_t* reply) {
    if (length < 1 || length > kMaxPdu)
        return Exception(length ? request[0] : 0, kIllegalValue, reply);
    // Held until the reply is built, so a read of several registers cannot mix values from before
    // and after another request's write.
    std::lock_guard<std::mutex> lock(memory.mutex);
    switch (request[0]) {
        case fieldbus::kFnReadCoils:
            return ReadBits(memory.coils, options, request, length, reply);
        case fieldbus::kFnReadInputs:
            return ReadBits(memory.inputs, options, request, length, reply);
        case fieldbus::kFnReadHolding:
            return ReadWords(memory.holding, options, request, length, reply);
        case fieldbus::kFnReadInputRegs:
            return ReadWords(memory.inputRegs, options, request, length, reply);
        case fieldbus::kFnWriteCoil:
            return WriteCoil(memory, options, request, length, reply);
        case fieldbus::kFnWriteRegister:
            return WriteRegister(memory, options, request, length, reply);
        case fieldbus::kFnReadExceptionStatus:
            if (length != 1) return Exception(request[0], kIllegalValue, reply);
            reply[0] = request[0];
            reply[1] = 0;  // no exception bits set
            return 2;
        case fieldbus::kFnDiagnostics:
            if (length < 3) return Exception(request[0], kIllegalValue, reply);
            return Echo(request, length, reply);
        case fieldbus::kFnWriteCoils:
            return WriteCoils(memory, options, request, length, reply);
        case fieldbus::kFnWriteRegisters:
            return WriteRegisters(memory, options, request, length, reply);
        case fieldbus::kFnReadFileRecord:
            return ReadFile(memory, options, request, length, reply);
        case fieldbus::kFnWriteFileRecord:
            return WriteFile(memory, options, request, length, reply);
        default:
            return Exception(request[0], kIllegalFunction, reply);
    }
}

}  // namespace devsim
