/*
 * Turns runs of 16-bit registers into text for display and typed text back into registers.
 * ValueText and EntryToRegisters are the two directions, and both switch on the format: numbers
 * pass through the 32- or 64-bit helpers, which take the word order, while text goes straight to
 * bytes and ignores the order. Numeric formats do not look at the count, so the caller must supply
 * as many registers as RegistersOf gives. An entry is checked in full before anything is stored,
 * so the registers change only when the result is kFits.
 */
#include "register_values/value_text.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace register_values {

namespace {

constexpr char kFirstShown = ' ';
constexpr char kLastShown = '~';

// Control bytes, 0x7F and everything from 0x80 up count as not shown.
bool Shown(unsigned char c) {
    return c >= kFirstShown && c <= kLastShown;
}

// Without a precision, to_chars gives the fewest digits that read back as the same value, so the
// float nearest 0.1 shows as 0.1. The longest double needs 24 characters, well within the buffer.
template <typename Number>
std::string Shortest(Number value) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// Only spaces go; a tab stays and makes a number entry fail.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// from_chars takes no '+'; a second sign after it stays refused.
std::string_view WithoutPlus(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

// Parses as long long first and compares with the limits afterwards, so 4294967296 for an unsigned
// 32-bit value is reported as out of range instead of wrapping to 0. The caller's value is written
// only on kFits.
Entry ParseInteger(std::string_view text, long long min, long long max, long long* value) {
    text = WithoutPlus(Trimmed(text));
    if (text.empty()) return Entry::kNotANumber;
    long long v = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ptr != text.data() + text.size()) {
        // Digits that run past a long long are still a number, just not one that fits.
        if (r.ec == std::errc::result_out_of_range) {
            // After an optional minus the rest must be all digits: 99999999999999999999x stops at
            // the x and is not a number.
            const char* p = text.data() + (text[0] == '-' ? 1 : 0);
            while (p < text.data() + text.size() && *p >= '0' && *p <= '9')
                ++p;
            if (p == text.data() + text.size()) return Entry::kOutOfRange;
        }
        return Entry::kNotANumber;
    }
    if (r.ec == std::errc::result_out_of_range) return Entry::kOutOfRange;
    if (r.ec != std::errc()) return Entry::kNotANumber;
    if (v < min || v > max) return Entry::kOutOfRange;
    *value = v;
    return Entry::kFits;
}

// Takes fixed and exponent notation as well as nan and inf. Hexadecimal is refused, since 0x10
// parses as 0 and stops at the x. The range is that of Float: 1e39 is out of range for a float but
// fits a double.
template <typename Float>
Entry ParseFloat(std::string_view text, Float* value) {
    text = WithoutPlus(Trimmed(text));
    if (text.empty()) return Entry::kNotANumber;
    Float v = 0;
    const std::from_chars_result r =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (r.ptr != text.data() + text.size()) return Entry::kNotANumber;
    // Overflow, or a value other than zero that rounds to zero.
    if (r.ec == std::errc::result_out_of_range) return Entry::kOutOfRange;
    if (r.ec != std::errc()) return Entry::kNotANumber;
    *value = v;
    return Entry::kFits;
}

// Copies the representation, where a cast would convert the value: 1.0f becomes 0x3F800000, not 1.
template <typename To, typename From>
To BitsOf(From from) {
    static_assert(sizeof(To) == sizeof(From));
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

// Packs two characters per register, the first in the high byte, and fills the rest with zeros:
// ABC into two registers gives 0x4142 and 0x4300. Empty text clears them all. Both checks come
// before the first store.
Entry TextToRegisters(std::string_view text, uint16_t* registers, size_t count) {
    if (text.size() > 2 * count) return Entry::kTooLong;
    for (char c : text)
        if (!Shown(static_cast<unsigned char>(c))) return Entry::kBadCharacter;
    for (size_t i = 0; i < count; ++i) {
        const unsigned high = 2 * i < text.size() ? static_cast<unsigned char>(text[2 * i]) : 0;
        const unsigned low =
            2 * i + 1 < text.size() ? static_cast<unsigned char>(text[2 * i + 1]) : 0;
        registers[i] = static_cast<uint16_t>(high << 8 | low);
    }
    return Entry::kFits;
}

// Reads the high byte of each register first and ends at the first zero byte, even if more text
// follows. A byte that cannot be shown becomes a dot, so entering the displayed text again would
// store 0x2E in its place.
std::string RegistersToText(const uint16_t* registers, size_t count) {
    std::string text;
    for (size_t i = 0; i < 2 * count; ++i) {
        const unsigned char c =
            static_cast<unsigned char>(i % 2 == 0 ? registers[i / 2] >> 8 : registers[i / 2]);
        if (c == 0) break;
        text += Shown(c) ? static_cast<char>(c) : '.';
    }
    return text;
}

}  // namespace

// Text gives 0 because the format does not fix its length; the caller's count does.
size_t RegistersOf(ValueFormat format) {
    switch (format) {
        case ValueFormat::kUnsigned32:
        case ValueFormat::kSigned32:
        case ValueFormat::kFloat32:
            return 2;
        case ValueFormat::kFloat64:
            return 4;
        case ValueFormat::kText:
            break;
    }
    return 0;
}

const char* FormatName(ValueFormat format) {
    switch (format) {
        case ValueFormat::kUnsigned32:
            return "UINT32";
        case ValueFormat::kSigned32:
            return "INT32";
        case ValueFormat::kFloat32:
            return "FLOAT";
        case ValueFormat::kFloat64:
            return "DOUBLE";
        case ValueFormat::kText:
            break;
    }
    return "TEXT";
}

std::string ValueText(ValueFormat format, WordOrder order, const uint16_t* registers,
                      size_t count) {
    switch (format) {
        case ValueFormat::kUnsigned32:
            return std::to_string(GetBits32(registers, order));
        case ValueFormat::kSigned32:
            return std::to_string(BitsOf<int32_t>(GetBits32(registers, order)));
        case ValueFormat::kFloat32:
            return Shortest(BitsOf<float>(GetBits32(registers, order)));
        case ValueFormat::kFloat64:
            return Shortest(BitsOf<double>(GetBits64(registers, order)));
        case ValueFormat::kText:
            break;
    }
    return RegistersToText(registers, count);
}

Entry EntryToRegisters(ValueFormat format, WordOrder order, std::string_view text,
                       uint16_t* registers, size_t count) {
    long long integer = 0;
    Entry e = Entry::kFits;
    switch (format) {
        case ValueFormat::kUnsigned32:
            e = ParseInteger(text, 0, std::numeric_limits<uint32_t>::max(), &integer);
            if (e == Entry::kFits) PutBits32(static_cast<uint32_t>(integer), order, registers);
            return e;
        case ValueFormat::kSigned32:
            e = ParseInteger(text, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max(), &integer);
            // The cast keeps the two's complement bits: -1 is stored as 0xFFFFFFFF, which
            // ValueText turns back into -1.
            if (e == Entry::kFits) PutBits32(static_cast<uint32_t>(integer), order, registers);
            return e;
        case ValueFormat::kFloat32: {
            float f = 0;
            e = ParseFloat(text, &f);
            if (e == Entry::kFits) PutBits32(BitsOf<uint32_t>(f), order, registers);
            return e;
        }
        case ValueFormat::kFloat64: {
            double d = 0;
            e = ParseFloat(text, &d);
            if (e == Entry::kFits) PutBits64(BitsOf<uint64_t>(d), order, registers);
            return e;
        }
        case ValueFormat::kText:
            break;
    }
    return TextToRegisters(text, registers, count);
}

// The wording repeats the limits that EntryToRegisters applies, so the two must change together.
// Only text uses the count: 4 registers allow 8 characters.
std::string WhatFits(ValueFormat format, size_t count) {
    switch (format) {
        case ValueFormat::kUnsigned32:
            return "a whole number from 0 to 4294967295";
        case ValueFormat::kSigned32:
            return "a whole number from -2147483648 to 2147483647";
        case ValueFormat::kFloat32:
            return "a number of at most 3.4028235e+38 in size, nan or inf";
        case ValueFormat::kFloat64:
            return "a number of at most 1.7976931348623157e+308 in size, nan or inf";
        case ValueFormat::kText:
            break;
    }
    return "at most " + std::to_string(2 * count) + " characters from space to '~'";
}

}  // namespace register_values
