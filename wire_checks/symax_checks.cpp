#include "wire_checks/symax_checks.h"

#include "wire_checks/modbus_checks.h"

namespace wire_checks {

uint16_t SymaxCheckAdd(bool crc, uint16_t check, uint8_t b) {
    if (crc) return Crc16Update(check, b);
    return static_cast<uint8_t>(check - b);
}

bool SymaxCheckGood(bool crc, const uint8_t* covered, size_t length, const uint8_t* check) {
    if (!crc) return Lrc(covered, length) == check[0];
    const uint16_t value = Crc16(covered, length);
    return check[0] == (value >> 8) && check[1] == (value & 0xFF);
}

}  // namespace wire_checks
