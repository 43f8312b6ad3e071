#include "desktop/engine/internal/symax_wire.h"

#include "fieldbus/modbus_wire.h"
#include "fieldbus/symax_frame.h"
#include "wire_checks/symax_checks.h"

namespace engine::symax {

namespace {

uint8_t hexDigit(int value) {
    return static_cast<uint8_t>("0123456789ABCDEF"[value & 0x0F]);
}

int digitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void putPair(int drop, bool marked, uint8_t* out) {
    out[0] = static_cast<uint8_t>(hexDigit(drop >> 4) | (marked ? 0x80 : 0));
    out[1] = hexDigit(drop);
}

void putAddress(int32_t first, uint8_t* out) {
    fieldbus::Put16(out, static_cast<uint16_t>(2 * first));
}

}  // namespace

int encodeRoute(const RouteEntry* route, bool netToNet, uint8_t* out) {
    int n = 0;
    for (int i = 0; i < kMaxDrops && route[i] != -1; ++i) {
        const int drop = route[i] & 0xFF;
        if (i == 0 && netToNet) {
            putPair(drop > 100 ? drop - 100 : drop + 100, false, out + n);
            n += 2;
            putPair(drop, true, out + n);
        } else {
            putPair(drop, false, out + n);
        }
        n += 2;
    }
    return n;
}

int decodeRoute(const uint8_t* chars, int length, uint8_t* drops) {
    if (length % 2 != 0 || length / 2 > kMaxDrops) return -1;
    for (int i = 0; i < length / 2; ++i) {
        const uint8_t high = chars[2 * i];
        int h = digitValue(high & 0x7F);
        int l = digitValue(chars[2 * i + 1]);
        if (h < 0 || l < 0) return -1;
        drops[i] = static_cast<uint8_t>((h << 4 | l) | (high & 0x80));
    }
    return length / 2;
}

int buildFrame(bool crc, uint8_t toggle, const uint8_t* routeChars, int routeLength,
               const uint8_t* body, int bodyLength, uint8_t* out) {
    uint16_t check = wire_checks::SymaxCheckStart(crc);
    int n = 0;
    auto covered = [&](uint8_t b) {
        check = wire_checks::SymaxCheckAdd(crc, check, b);
        out[n++] = b;
    };
    out[n++] = kDle;
    out[n++] = kSoh;
    covered(toggle ? kDc1 : kDc2);
    for (int i = 0; i < routeLength; ++i)
        covered(routeChars[i]);
    covered(kDle);
    covered(kStx);
    for (int i = 0; i < bodyLength; ++i) {
        if (body[i] == kDle) covered(kDle);
        covered(body[i]);
    }
    covered(kDle);
    covered(kEtx);
    if (crc) out[n++] = static_cast<uint8_t>(check >> 8);
    out[n++] = static_cast<uint8_t>(check & 0xFF);
    for (int i = 0; i < kFillAfterFrame; ++i)
        out[n++] = kFill;
    return n;
}

int readBody(uint8_t transaction, int32_t first, int32_t count, bool priority, uint8_t* out) {
    if (!priority) {
        out[0] = 0x00;
        out[1] = transaction;
        putAddress(first, out + 2);
        fieldbus::Put16(out + 4, static_cast<uint16_t>(count - 1));
        return 6;
    }
    out[0] = 0x20;
    out[1] = transaction;
    out[2] = out[3] = out[4] = 0;
    putAddress(first, out + 5);
    fieldbus::Put16(out + 7, static_cast<uint16_t>(count - 1));
    return 9;
}

int writeBody(uint8_t transaction, int32_t first, int32_t count, const uint16_t* values,
              bool priority, uint8_t* out) {
    int n;
    if (!priority) {
        out[0] = kWriteOpcode;
        out[1] = transaction;
        putAddress(first, out + 2);
        n = 4;
    } else {
        out[0] = kPriorityWriteOpcode;
        out[1] = transaction;
        out[2] = 0;
        putAddress(first, out + 3);
        n = 5;
    }
    for (int32_t i = 0; i < count; ++i, n += 2)
        fieldbus::Put16(out + n, values[i]);
    if (!priority) {
        out[n++] = 0xFF;
        out[n++] = 0xFF;
    }
    return n;
}

}  // namespace engine::symax
