// Sets of 8-bit character codes, written as strings such as "0-9A-F" or "-0-9".
#pragma once
#include <cstdint>

namespace console {

struct CharSet {
    uint16_t bits[16];
};

// Every character stands for itself; a character, "-" and another character stand for the
// range between them. A "-" at the start or the end stands for itself.
void BuildCharSet(const char* definition, CharSet* set);
// Nonzero when the low 8 bits of code are in the set.
int InCharSet(int code, const CharSet* set);
// A set holding exactly the bytes of text (a terminator list: no ranges).
void BuildKeySet(const char* text, CharSet* set);

}  // namespace console
