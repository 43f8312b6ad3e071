/*
 * Places 32-bit and 64-bit patterns in 16-bit registers and reads them back, and turns order names
 * into enumerators and back. The four public bit functions differ only in width, passing 2 or 4
 * words to PutWords or GetWords. Those two ask the same two questions of the order, so reading
 * undoes writing; a change to one needs its mirror in the other.
 */
#include "register_values/word_order.h"

namespace register_values {

namespace {

// Indexed by the value of WordOrder, so the names must stand in the order of its enumerators.
constexpr const char* kNames[] = {"ABCD", "CDAB", "BADC", "DCBA"};

bool LeastSignificantWordFirst(WordOrder order) {
    return order == WordOrder::kCDAB || order == WordOrder::kDCBA;
}
bool BytesSwapped(WordOrder order) {
    return order == WordOrder::kBADC || order == WordOrder::kDCBA;
}
// The shift works on an int and the cast drops the excess: 0x1234 gives 0x123412, then 0x3412.
uint16_t SwapBytes(uint16_t w) {
    return static_cast<uint16_t>((w << 8) | (w >> 8));
}

// One rule for both widths: words most significant first, then the order's two changes.
void PutWords(uint64_t bits, int words, WordOrder order, uint16_t* registers) {
    for (int i = 0; i < words; ++i) {
        // For 0x11223344 in DCBA, i = 0 takes 0x1122 and puts 0x2211 in registers[1]; i = 1 puts
        // 0x4433 in registers[0].
        const int shift = 16 * (words - 1 - i);
        uint16_t w = static_cast<uint16_t>(bits >> shift);
        if (BytesSwapped(order)) w = SwapBytes(w);
        registers[LeastSignificantWordFirst(order) ? words - 1 - i : i] = w;
    }
}

uint64_t GetWords(const uint16_t* registers, int words, WordOrder order) {
    uint64_t bits = 0;
    for (int i = 0; i < words; ++i) {
        uint16_t w = registers[LeastSignificantWordFirst(order) ? words - 1 - i : i];
        if (BytesSwapped(order)) w = SwapBytes(w);
        bits = (bits << 16) | w;
    }
    return bits;
}

}  // namespace

const char* WordOrderName(WordOrder order) {
    return kNames[static_cast<int>(order)];
}

bool ParseWordOrder(std::string_view name, WordOrder* order) {
    // Tested first, so that name[c] below stays within the text.
    if (name.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        bool same = true;
        for (int c = 0; c < 4; ++c) {
            char typed = name[static_cast<size_t>(c)];
            if (typed >= 'a' && typed <= 'z') typed = static_cast<char>(typed - 'a' + 'A');
            same = same && typed == kNames[i][c];
        }
        if (same) {
            *order = static_cast<WordOrder>(i);
            return true;
        }
    }
    return false;
}

void PutBits32(uint32_t bits, WordOrder order, uint16_t* registers) {
    PutWords(bits, 2, order, registers);
}
uint32_t GetBits32(const uint16_t* registers, WordOrder order) {
    return static_cast<uint32_t>(GetWords(registers, 2, order));
}
void PutBits64(uint64_t bits, WordOrder order, uint16_t* registers) {
    PutWords(bits, 4, order, registers);
}
uint64_t GetBits64(const uint16_t* registers, WordOrder order) {
    return GetWords(registers, 4, order);
}

}  // namespace register_values
