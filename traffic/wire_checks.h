// The checks a frame carries, recomputed to tell a good frame from a damaged one: CRC-16 of
// Modbus RTU and Sy/Max CRC mode, LRC of Modbus ASCII, and the Sy/Max block check.
#pragma once
#include <cstddef>
#include <cstdint>

namespace traffic {

inline std::uint16_t crc16Add(std::uint16_t crc, std::uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    return crc;
}

// A frame with its CRC appended (low byte first) checks to 0.
inline std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = crc16Add(crc, data[i]);
    return crc;
}

// Bytes whose last one is their LRC sum to 0.
inline std::uint8_t byteSum(const std::uint8_t* data, std::size_t length) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

}  // namespace traffic
