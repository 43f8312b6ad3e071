// The checks of Modbus serial frames: the CRC-16 of RTU (also the Sy/Max CRC mode's) and the
// LRC of ASCII (also the Sy/Max block check).
#pragma once
#include <cstddef>
#include <cstdint>

namespace wire_checks {

// CRC-16 of Modbus (reflected polynomial 0xA001, initial 0xFFFF). Sent low byte first; a frame
// with its CRC appended has a CRC of 0.
uint16_t Crc16Update(uint16_t crc, uint8_t byte);
uint16_t Crc16(const uint8_t* data, size_t len, uint16_t crc = 0xFFFF);

// Longitudinal redundancy check: two's complement of the 8-bit sum. Bytes that end with their
// LRC have an LRC of 0.
uint8_t Lrc(const uint8_t* data, size_t len);

}  // namespace wire_checks
