/*
 * Turns strings of characters into 256-bit membership sets and tests codes against them; both
 * builders clear the set before adding, and a null string leaves it empty.
 */
#include "console/charset.h"

#include <cstring>

namespace console {

namespace {
void Add(CharSet* set, int code) {
    // The high four bits choose the word and the low four the bit, so 'A' (0x41) is bit 1 of
    // bits[4].
    set->bits[(code >> 4) & 0x0F] =
        static_cast<uint16_t>(set->bits[(code >> 4) & 0x0F] | (1u << (code & 0x0F)));
}
}  // namespace

void BuildCharSet(const char* definition, CharSet* set) {
    std::memset(set->bits, 0, sizeof set->bits);
    if (definition == nullptr) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(definition);
    while (*s != '\0') {
        if (s[1] == '-' && s[2] != '\0') {
            int from = s[0], to = s[2];
            // A reversed range works too: "9-0" is swapped to "0-9".
            if (from > to) {
                int t = from;
                from = to;
                to = t;
            }
            for (int c = from; c <= to; ++c)
                Add(set, c);
            s += 3;
        } else {
            Add(set, *s);
            ++s;
        }
    }
}

int InCharSet(int code, const CharSet* set) {
    code &= 0xFF;
    return (set->bits[code >> 4] >> (code & 0x0F)) & 1;
}

void BuildKeySet(const char* text, CharSet* set) {
    std::memset(set->bits, 0, sizeof set->bits);
    if (text == nullptr) return;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
        Add(set, *s);
    }
}

}  // namespace console
