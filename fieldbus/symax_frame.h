// Pure pieces of the Sy/Max link format, shared by the link machines and the device simulator:
// the encoding of a whole frame (its check is in wire_checks/symax_checks.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fieldbus {

// Appends a frame: DLE SOH, the sequence character, the route characters (up to the first 0xFF
// or routeLength), DLE STX, the body with every DLE doubled, DLE ETX and the check (one byte, or
// the CRC high byte first).
void AppendSymaxFrame(bool crc, uint8_t sequence, const uint8_t* route, size_t routeLength,
                      const uint8_t* body, size_t length, std::vector<uint8_t>& out);

}  // namespace fieldbus
