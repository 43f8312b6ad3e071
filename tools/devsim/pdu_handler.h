// Request handling of the simulated controller: one Modbus PDU in, one PDU out, over a unit's
// memory. Knows nothing of framing or transports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/devsim/unit_memory.h"

namespace devsim {

constexpr size_t kMaxPdu = 253;

// Holding register (numbered from 1) that takes commands, and the command that draws the LCD
// test picture into records 0..511 of 6x file kLcdFile.
constexpr uint16_t kCommandRegister = 8174;
constexpr uint16_t kLcdPictureCommand = 0xCBCB;
constexpr uint16_t kLcdFile = 60600;

// Injected fault: a request touching points first..last (register numbers from 1 for the four
// tables, record numbers for 6x files) is answered with this exception code.
struct FaultRange {
    uint32_t first = 0;
    uint32_t last = 0;
    uint8_t code = 0;
};

struct HandlerOptions {
    // Points per table that answer; an address at or beyond it gets exception 2.
    uint32_t size = kTableSize;
    std::vector<FaultRange> faults;
    // 6x records the whole process stores at most; a write that needs more gets exception 4.
    size_t recordLimit = kDefaultRecordLimit;
};

// The code of the first injected range that any of count points from first (numbered from 1)
// touches, 0 when none does.
uint8_t FaultCode(const HandlerOptions& options, uint32_t first, uint32_t count);

// Carries out the command written to kCommandRegister, if any; the caller holds the mutex.
// False when its result cannot be stored.
bool RunCommandRegister(UnitMemory& memory);

// Handles one request PDU (function code first) and writes the reply PDU, normal or exception,
// into reply (room for kMaxPdu bytes). Returns the reply length. Locks the memory's mutex for
// the whole request.
size_t HandlePdu(UnitMemory& memory, const HandlerOptions& options, const uint8_t* request,
                 size_t length, uint8_t* reply);

}  // namespace devsim
