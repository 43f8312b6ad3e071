/*
 * Builds a whole Sy/Max frame in one pass, with one lambda that both adds a byte to the running
 * check and appends it.
 */
#include "fieldbus/symax_frame.h"

#include "fieldbus/symax_link.h"
#include "wire_checks/symax_checks.h"

namespace fieldbus {

void AppendSymaxFrame(bool crc, uint8_t sequence, const uint8_t* route, size_t routeLength,
                      const uint8_t* body, size_t length, std::vector<uint8_t>& out) {
    using namespace symax;
    uint16_t check = wire_checks::SymaxCheckStart(crc);
    auto covered = [&](uint8_t b) {
        check = wire_checks::SymaxCheckAdd(crc, check, b);
        out.push_back(b);
    };
    // The opening pair bypasses the lambda: the check starts at the sequence character.
    out.push_back(DLE);
    out.push_back(SOH);
    covered(sequence);
    for (size_t i = 0; i < routeLength && route[i] != 0xFF; ++i)
        covered(route[i]);
    covered(DLE);
    covered(STX);
    for (size_t i = 0; i < length; ++i) {
        if (body[i] == DLE) covered(DLE);
        covered(body[i]);
    }
    covered(DLE);
    covered(ETX);
    // Check bytes are not doubled, even when one equals DLE.
    if (crc) out.push_back(static_cast<uint8_t>(check >> 8));
    out.push_back(static_cast<uint8_t>(check & 0xFF));
}

}  // namespace fieldbus
