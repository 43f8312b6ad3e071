// Request handling of the simulated controller: one Modbus PDU in, one PDU out, over a unit's
// memory. Knows nothing of framing or transports.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/devsim/unit_memory.h"

namespace devsim {

constexpr size_t kMaxPdu = 253;

// Holding register (numbered from 1) that takes commands, and the command that draws the LCD
// test picture into records 0..511 of 6x file kLcdFile.
constexpr uint16_t kCommandRegister = 8174;
constexpr uint16_t kLcdPictureCommand = 0xCBCB;
constexpr uint16_t kLcdFile = 60600;

struct HandlerOptions {
    // Points per table that answer; an address at or beyond it gets exception 2.
    uint32_t size = kTableSize;
    // Injected fault: a request touching points first..last (register numbers from 1 for the
    // four tables, record numbers for 6x files) is answered with this exception code.
    uint8_t faultCode = 0;
    uint32_t faultFirst = 0;
    uint32_t faultLast = 0;
};

// True when the injected fault covers any of count points from first (numbered from 1).
bool FaultTouches(const HandlerOptions& options, uint32_t first, uint32_t count);

// Carries out the command written to kCommandRegister, if any; the caller holds the mutex.
void RunCommandRegister(UnitMemory& memory);

// Handles one request PDU (function code first) and writes the reply PDU, normal or exception,
// into reply (room for kMaxPdu bytes). Returns the reply length. Locks the memory's mutex for
// the whole request.
size_t HandlePdu(UnitMemory& memory, const HandlerOptions& options, const uint8_t* request,
                 size_t length, uint8_t* reply);

}  // namespace devsim
