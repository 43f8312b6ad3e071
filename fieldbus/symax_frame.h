// Pure pieces of the Sy/Max link format, shared by the link machines and the device simulator:
// the running check of a frame and the encoding of a whole frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fieldbus {

// Start value of a frame's check: 0 for the block check, 0xFFFF for the CRC-16.
inline uint16_t SymaxCheckStart(bool crc) {
    return crc ? 0xFFFF : 0;
}

// Adds one covered byte: the block check subtracts it, CRC mode runs the Modbus CRC-16.
uint16_t SymaxCheckAdd(bool crc, uint16_t check, uint8_t b);

// Appends a frame: DLE SOH, the sequence character, the route characters (up to the first 0xFF
// or routeLength), DLE STX, the body with every DLE doubled, DLE ETX and the check (one byte, or
// the CRC high byte first).
void AppendSymaxFrame(bool crc, uint8_t sequence, const uint8_t* route, size_t routeLength,
                      const uint8_t* body, size_t length, std::vector<uint8_t>& out);

}  // namespace fieldbus
