// Fixed texts of status codes, indexed by code.
#pragma once
#include <cstdint>

namespace engine {

// The Modbus status table, used by every Modbus connection class. Codes inside the table
// without a text of their own give "". Codes outside it: a device exception code 48..255 gives
// "Modbus Error <n>" (the wording the table uses for unnamed exceptions); the transports'
// causes 256..260 their own texts; anything else gives "Unknown Status".
const char* modbusStatusText(int32_t code);

// The Sy/Max connection's view: the Modbus table below 400, the Sy/Max table from 400 to 552,
// "Unknown Status" above.
const char* syMaxStatusText(int32_t code);

// Text of a code that no table covers.
inline constexpr const char* kUnknownStatusText = "Unknown Status";

}  // namespace engine
