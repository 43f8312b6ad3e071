// Decoding of one Modbus PDU (function code onward) into summary words; shared by the framings
// of every transport and by the Modbus messages tunnelled in Sy/Max.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace traffic {

constexpr int kNoUnit = -1;

// A request, ending in " unit U" unless unit is kNoUnit.
std::string requestSummary(const std::uint8_t* pdu, std::size_t length, int unit);
// A reply: "reply ...", or "exception C Text".
std::string replySummary(const std::uint8_t* pdu, std::size_t length);

// Title-case name of a Modbus exception code, or nullptr when the code has none.
const char* exceptionName(unsigned code);

}  // namespace traffic
