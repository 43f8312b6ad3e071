// The text of a value that spans consecutive 16-bit registers, and a typed text turned back
// into those registers: 32-bit unsigned and signed integers, 32-bit and 64-bit IEEE floats in
// any word order (word_order.h), and text, two characters a register with the first character
// in the high byte (the word order does not apply to text).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "register_values/word_order.h"

namespace register_values {

enum class ValueFormat { kUnsigned32, kSigned32, kFloat32, kFloat64, kText };

// Registers a number of the format spans (2 or 4); 0 for text, which spans as many as given.
size_t RegistersOf(ValueFormat format);
// Short column name: "UINT32", "INT32", "FLOAT", "DOUBLE", "TEXT".
const char* FormatName(ValueFormat format);

// The value of `count` registers as text. Numbers read the first RegistersOf(format) registers
// (count must be at least that). Integers are decimal; floats the shortest text that reads
// back to the same value ("1.5", "-0", "1e-45", "nan", "-inf"). Text ends at the first zero
// byte; a byte outside space..'~' shows as '.'.
std::string ValueText(ValueFormat format, WordOrder order, const uint16_t* registers, size_t count);

enum class Entry {
    kFits,
    kNotANumber,   // empty, or not a decimal number of the format (text never gets this)
    kOutOfRange,   // a number the format cannot hold: too large, too small, or rounds to zero
    kTooLong,      // text: more characters than the registers hold
    kBadCharacter  // text: a character other than space..'~'
};

// A typed entry into `count` registers. Numbers: an optional sign ('-' or '+'), then a decimal
// integer, or for floats a decimal number with an optional exponent, "nan", "inf" or
// "infinity" (any case); spaces around it are ignored. A float that overflows, or a text other
// than zero that rounds to zero, does not fit; one that rounds to a denormal does. Text: up to
// 2 * count characters, the rest filled with zero bytes. The registers are changed only when
// the entry fits.
Entry EntryToRegisters(ValueFormat format, WordOrder order, std::string_view text,
                       uint16_t* registers, size_t count);

// What an entry of the format must be, for a refusal message: "a whole number from 0 to
// 4294967295", "at most 20 characters from space to '~'", ...
std::string WhatFits(ValueFormat format, size_t count);

}  // namespace register_values
