// Decoding of Sy/Max link traffic: DLE frames (sequence character, route, body, check) and the
// link characters that travel between them (acknowledgements, NAK, ENQ, SYN, fill).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace traffic {

std::string symaxSummary(const std::vector<std::uint8_t>& bytes);

// True for a whole DLE SOH frame whose check (block check, or CRC-16 when crc) holds.
bool symaxFrameGood(const std::vector<std::uint8_t>& frame, bool crc);

}  // namespace traffic
