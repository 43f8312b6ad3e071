// Sy/Max messages of the simulated controller: one message body in, one reply body out, over a
// unit's memory. Plain and priority reads and writes of holding registers, and Modbus requests
// tunnelled in a message (answered by HandlePdu). Knows nothing of the link.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/devsim/pdu_handler.h"
#include "tools/devsim/unit_memory.h"

namespace devsim {

// Room of a message body, sent or received: a priority read reply of kMaxSymaxRegisters
// (7 + 256 bytes) fills it exactly.
constexpr size_t kMaxSymaxBody = 263;
// Registers one read or write may carry.
constexpr uint32_t kMaxSymaxRegisters = 128;

// Error codes the controller answers with.
enum SymaxCode : uint8_t {
    kSymaxIllegalOpcode = 1,
    kSymaxIllegalIntermediate = 2,
    kSymaxIllegalAddress = 3,
    kSymaxCountTooLarge = 16,
    kSymaxIllegalRoute = 29,
    kSymaxIllegalParameter = 73,
};

// Handles one message body (opcode first) and writes the reply body, normal or error, into
// reply (room for kMaxSymaxBody bytes). Returns the reply length. Locks the memory's mutex
// for the whole message.
size_t HandleSymaxMessage(UnitMemory& memory, const HandlerOptions& options, const uint8_t* body,
                          size_t length, uint8_t* reply);

// The error reply: 0xA2, the transnum of the request (byte 1, 0 when it has none), the code.
size_t SymaxErrorReply(const uint8_t* body, size_t length, uint8_t code, uint8_t* reply);

}  // namespace devsim
