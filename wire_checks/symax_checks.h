// The check of a Sy/Max frame, over everything from the sequence character through DLE ETX as
// sent: a block check byte (the LRC of those bytes) or, in CRC mode, the Modbus CRC-16 sent high
// byte first.
#pragma once
#include <cstddef>
#include <cstdint>

namespace wire_checks {

// Start value of a frame's check: 0 for the block check, 0xFFFF for the CRC-16.
inline uint16_t SymaxCheckStart(bool crc) {
    return crc ? 0xFFFF : 0;
}

// Adds one covered byte: the block check subtracts it, CRC mode runs the Modbus CRC-16.
uint16_t SymaxCheckAdd(bool crc, uint16_t check, uint8_t b);

// Whether the check bytes that follow `covered` (one, or two in CRC mode, high byte first) are
// the check of those bytes. `check` must hold that many bytes.
bool SymaxCheckGood(bool crc, const uint8_t* covered, size_t length, const uint8_t* check);

}  // namespace wire_checks
