// The Sy/Max link format as this engine sends it: route characters (with the Net-to-Net form of
// the first drop), whole frames with their check and fill bytes, and the native message bodies.
#pragma once
#include <cstdint>

#include "desktop/engine/plc_connection.h"

namespace engine::symax {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kDle = 0x10, kDc1 = 0x11,
                  kDc2 = 0x12, kNak = 0x15, kSyn = 0x16, kFill = 0xFE;
// The opcodes of native write bodies, plain and priority.
constexpr uint8_t kWriteOpcode = 0x02, kPriorityWriteOpcode = 0x1E;

constexpr int kMaxDrops = 32;
constexpr int kMaxRouteChars = 2 * (kMaxDrops + 1);  // Net-to-Net adds one pair
constexpr int kMaxBody = 512;
constexpr int kFillAfterFrame = 10;
constexpr int kFillAfterEnquiry = 5;
// DLE SOH, sequence, route, DLE STX, every body byte doubled, DLE ETX, two check bytes, fill.
constexpr int kMaxFrame = 3 + kMaxRouteChars + 2 + 2 * kMaxBody + 2 + 2 + kFillAfterFrame;

// Route characters of a route (drops up to the first -1, at most kMaxDrops). In Net-to-Net form
// the first drop d goes out as the pair of d - 100 (d above 100) or d + 100, then the pair of d
// with bit 7 set on its first character. Returns the number of characters.
int encodeRoute(const RouteEntry* route, bool netToNet, uint8_t* out);

// Drops of received route characters: pairs of hexadecimal digits, bit 7 of the first character
// masked for decoding and carried into bit 7 of the drop. -1 for an odd count, a character that
// is no digit, or more than kMaxDrops drops.
int decodeRoute(const uint8_t* chars, int length, uint8_t* drops);

// The whole frame for one sendBytes call: sequence character DC2 for toggle 0, DC1 for 1; the
// check over everything from the sequence character through ETX as sent (block check, or
// CRC-16 high byte first); ten fill bytes. Returns its length (at most kMaxFrame).
int buildFrame(bool crc, uint8_t toggle, const uint8_t* routeChars, int routeLength,
               const uint8_t* body, int bodyLength, uint8_t* out);

// Native message bodies; the address field is the byte address 2 x (0-based register).
int readBody(uint8_t transaction, int32_t first, int32_t count, bool priority, uint8_t* out);
int writeBody(uint8_t transaction, int32_t first, int32_t count, const uint16_t* values,
              bool priority, uint8_t* out);

}  // namespace engine::symax
