#include "tools/devsim/symax_handler.h"

#include <cstring>
#include <mutex>

#include "fieldbus/modbus_wire.h"

namespace devsim {

using fieldbus::Get16;
using fieldbus::Put16;

namespace {

enum : uint8_t {
    kRead = 0x00,
    kWrite = 0x02,
    kPriorityWrite = 0x1E,
    kPriorityRead = 0x20,
    kTunnel = 0x22,
    kWriteReply = 0x80,
    kReadReply = 0x86,
    kPriorityReadReply = 0x90,
    kPriorityWriteReply = 0x92,
};
constexpr uint8_t kTunnelHeader[] = {kTunnel, 0xBA, 0xD5, 0x00};

// Checks a block of count registers at a byte address: 0, or the error code to answer with.
// The injected fault takes the place of the address check, as for Modbus requests.
uint8_t CheckBlock(uint16_t address, uint32_t count, const HandlerOptions& o) {
    if (count < 1 || count > kMaxSymaxRegisters) return kSymaxCountTooLarge;
    if (address % 2 != 0) return kSymaxIllegalAddress;
    uint32_t first = address / 2u + 1;
    if (uint8_t code = FaultCode(o, first, count)) return code;
    if (first + count - 1 > o.size) return kSymaxIllegalAddress;
    return 0;
}

// Reply: the head bytes, then count words from the byte address.
size_t ReadWords(UnitMemory& m, const uint8_t* head, size_t headLength, uint16_t address,
                 uint32_t count, uint8_t* reply) {
    std::memcpy(reply, head, headLength);
    for (uint32_t i = 0; i < count; ++i)
        Put16(reply + headLength + 2 * i, m.holding[address / 2u + i]);
    return headLength + 2 * count;
}

void WriteWords(UnitMemory& m, uint16_t address, const uint8_t* data, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        m.holding[address / 2u + i] = Get16(data + 2 * i);
    RunCommandRegister(m);
}

size_t Tunnel(UnitMemory& m, const HandlerOptions& o, const uint8_t* body, size_t length,
              uint8_t* reply) {
    // Byte 3 is 0 from the console library and the Modbus address byte from the desktop tool:
    // either is taken, and echoed in the reply.
    if (length < sizeof kTunnelHeader + 1 || std::memcmp(body, kTunnelHeader, 3) != 0)
        return SymaxErrorReply(body, length, kSymaxIllegalIntermediate, reply);
    if (length - sizeof kTunnelHeader > kMaxPdu)
        return SymaxErrorReply(body, length, kSymaxIllegalParameter, reply);
    std::memcpy(reply, body, sizeof kTunnelHeader);
    reply[0] = kPriorityWriteReply;
    return sizeof kTunnelHeader + HandlePdu(m, o, body + sizeof kTunnelHeader,
                                            length - sizeof kTunnelHeader,
                                            reply + sizeof kTunnelHeader);
}

// The native messages; the caller holds the memory's mutex.
size_t Native(UnitMemory& m, const HandlerOptions& o, const uint8_t* b, size_t length,
              uint8_t* reply) {
    auto error = [&](uint8_t code) { return SymaxErrorReply(b, length, code, reply); };
    switch (b[0]) {
        case kRead: {  // 00 tn address 00 count-1
            if (length != 6 || b[4] != 0) return error(kSymaxIllegalParameter);
            uint16_t address = Get16(b + 2);
            uint32_t count = b[5] + 1u;
            if (uint8_t code = CheckBlock(address, count, o)) return error(code);
            const uint8_t head[] = {kReadReply, b[1], b[2], b[3]};
            return ReadWords(m, head, sizeof head, address, count, reply);
        }
        case kPriorityRead: {  // 20 tn 00 00 00 address 00 count-1
            if (length != 9 || b[7] != 0) return error(kSymaxIllegalParameter);
            uint16_t address = Get16(b + 5);
            uint32_t count = b[8] + 1u;
            if (uint8_t code = CheckBlock(address, count, o)) return error(code);
            const uint8_t head[] = {kPriorityReadReply, b[1], 0, 0, 0, b[5], b[6]};
            return ReadWords(m, head, sizeof head, address, count, reply);
        }
        case kWrite: {  // 02 tn address words FF FF
            if (length < 8 || length % 2 != 0 || b[length - 2] != 0xFF || b[length - 1] != 0xFF)
                return error(kSymaxIllegalParameter);
            uint16_t address = Get16(b + 2);
            uint32_t count = static_cast<uint32_t>(length - 6) / 2;
            if (uint8_t code = CheckBlock(address, count, o)) return error(code);
            WriteWords(m, address, b + 4, count);
            // The reply echoes the address and the words.
            reply[0] = kWriteReply;
            std::memcpy(reply + 1, b + 1, 3 + 2 * count);
            return 4 + 2 * count;
        }
        case kPriorityWrite: {  // 1E tn 00 address words
            if (length < 7 || length % 2 != 1) return error(kSymaxIllegalParameter);
            uint16_t address = Get16(b + 3);
            uint32_t count = static_cast<uint32_t>(length - 5) / 2;
            if (uint8_t code = CheckBlock(address, count, o)) return error(code);
            WriteWords(m, address, b + 5, count);
            const uint8_t head[] = {kPriorityWriteReply, b[1], 0, 0, 0, b[3], b[4]};
            std::memcpy(reply, head, sizeof head);
            return sizeof head;
        }
        default:
            return error(kSymaxIllegalOpcode);
    }
}

}  // namespace

size_t SymaxErrorReply(const uint8_t* body, size_t length, uint8_t code, uint8_t* reply) {
    reply[0] = 0xA2;
    reply[1] = length > 1 ? body[1] : 0;
    reply[2] = code;
    return 3;
}

size_t HandleSymaxMessage(UnitMemory& memory, const HandlerOptions& options, const uint8_t* body,
                          size_t length, uint8_t* reply) {
    if (length < 2) return SymaxErrorReply(body, length, kSymaxIllegalOpcode, reply);
    // HandlePdu takes the lock itself.
    if (body[0] == kTunnel) return Tunnel(memory, options, body, length, reply);
    std::lock_guard<std::mutex> lock(memory.mutex);
    return Native(memory, options, body, length, reply);
}

}  // namespace devsim
