/*
 * Builds the route a handle keeps and converts routes to and from character pairs. The net-to-net
 * case and decoding work on a local Route, so a false return leaves the caller's route untouched.
 * Decoding does not restore bit 15 of an entry.
 */
#include "fieldbus/symax_route.h"

#include "fieldbus/message_buffer.h"
#include "fieldbus/modbus_wire.h"

namespace fieldbus {

bool StoreSymaxRoute(const Route& given, bool netToNet, Route* stored) {
    if (!netToNet) {
        *stored = given;
        return true;
    }
    if (given.count > kMaxRouteDrops - 1) return false;
    Route r;
    uint16_t first = given.count ? given.drops[0] : 0;
    // Drops {5, 120} are stored as {105, 5, 120}; a first drop of 120 gives 20, and an empty route
    // becomes the single entry 100.
    r.drops[0] = static_cast<uint16_t>(first < 100 ? first + 100 : first - 100);
    for (int i = 0; i < given.count; ++i)
        r.drops[i + 1] = given.drops[i];
    r.count = static_cast<uint16_t>(given.count + 1);
    *stored = r;
    return true;
}

void EncodeSymaxRoute(const Route& route, uint8_t* area) {
    int n = route.count > kMaxRouteDrops ? kMaxRouteDrops : route.count;
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t e = route.drops[i];
        area[at++] = static_cast<uint8_t>(HexDigit(e >> 4) | ((e & 0x8000) ? 0x80 : 0));
        area[at++] = static_cast<uint8_t>(HexDigit(e));
    }
    area[at++] = 0xFF;
    area[at] = 0xFF;
}

namespace {

int DigitValue(uint8_t c) {
    // Clearing bit 7 accepts a marked first digit, while 0xFF becomes 0x7F, which is no digit, so
    // the terminator still ends the decoding.
    c &= 0x7F;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool DecodeSymaxRoute(const uint8_t* area, size_t size, Route* route) {
    Route r;
    for (size_t at = 0; at < size; at += 2) {
        int hi = DigitValue(area[at]);
        if (hi < 0) {
            if (area[at] != 0xFF) return false;
            *route = r;
            return true;
        }
        if (at + 1 >= size) return false;
        int lo = DigitValue(area[at + 1]);
        if (lo < 0 || r.count >= kMaxRouteDrops) return false;
        r.drops[r.count++] = static_cast<uint16_t>(hi * 16 + lo);
    }
    return false;
}

}  // namespace fieldbus
