// Decoding of Sy/Max link traffic: DLE frames (sequence character, route, body, check) and the
// link characters that travel between them (acknowledgements, NAK, ENQ, SYN, fill).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace traffic {

std::string symaxSummary(const std::vector<std::uint8_t>& bytes);

}  // namespace traffic
