// Word orders of values that span consecutive 16-bit registers, and the placing of a 32-bit or
// 64-bit pattern of bits into its registers and back.
//
// A value's bytes are named from the most significant: A B C D for 32 bits, A B C D E F G H for
// 64 bits. An order's name says two things, the same for both widths:
//   - whether the first register holds the most significant word (ABCD, BADC) or the least
//     significant one (CDAB, DCBA);
//   - whether each register holds its word's high byte in its high byte (ABCD, CDAB) or the two
//     bytes swapped (BADC, DCBA).
// Register by register (first register first, each as high byte then low byte):
//   order   32 bits     64 bits
//   ABCD    AB CD       AB CD EF GH    (the Modbus convention)
//   CDAB    CD AB       GH EF CD AB    (words least significant first)
//   BADC    BA DC       BA DC FE HG    (bytes swapped in each word)
//   DCBA    DC BA       HG FE DC BA    (every byte reversed: little-endian memory)
#pragma once
#include <cstdint>
#include <string_view>

namespace register_values {

enum class WordOrder { kABCD, kCDAB, kBADC, kDCBA };

// "ABCD", "CDAB", "BADC" or "DCBA".
const char* WordOrderName(WordOrder order);
// The order a name gives, upper or lower case alike; false for any other text.
bool ParseWordOrder(std::string_view name, WordOrder* order);

// `registers` holds 2 words for 32 bits and 4 for 64 bits.
void PutBits32(uint32_t bits, WordOrder order, uint16_t* registers);
uint32_t GetBits32(const uint16_t* registers, WordOrder order);
void PutBits64(uint64_t bits, WordOrder order, uint16_t* registers);
uint64_t GetBits64(const uint16_t* registers, WordOrder order);

}  // namespace register_values
