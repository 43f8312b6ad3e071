// Values over consecutive registers: every format in every word order, both directions, with
// the special floats and the edges of each form (the last entry that fits and the first that
// does not).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register_values/value_text.h"

using namespace register_values;

namespace {

// The tests loop over this list, so a further order is covered only once it is added here and to
// both tables in Layout.
const WordOrder kOrders[] = {WordOrder::kABCD, WordOrder::kCDAB, WordOrder::kBADC,
                             WordOrder::kDCBA};

// Where each byte of the value (A most significant) lies in the registers, read first register
// first and high byte first: written out here rather than computed, so a wrong rule in the code
// cannot agree with itself.
std::string Layout(WordOrder order, size_t registers) {
    // Indexed by the enumerator's numeric value, so the strings must follow the enumerators'
    // sequence, starting with kABCD at 0.
    static const char* k32[] = {"ABCD", "CDAB", "BADC", "DCBA"};
    // With four registers, CDAB reverses the whole sequence of words but keeps the bytes inside
    // each, while BADC keeps the words in place and swaps the bytes inside each.
    static const char* k64[] = {"ABCDEFGH", "GHEFCDAB", "BADCFEHG", "HGFEDCBA"};
    return (registers == 2 ? k32 : k64)[static_cast<int>(order)];
}

// Builds the expected registers by walking the layout string: position i selects register i / 2,
// its high byte when i is even, and the letter there says which byte of the value belongs in it.
std::vector<uint16_t> Arrange(uint64_t bits, WordOrder order, size_t registers) {
    const std::string layout = Layout(order, registers);
    std::vector<uint16_t> words(registers);
    for (size_t i = 0; i < layout.size(); ++i) {
        // For 0x11223344 in CDAB, the first letter C gives fromTop 2 and a shift of 8 * (4 - 1 -
        // 2) = 8, so 0x33 goes into the high byte of the first register. D then adds 0x44, making
        // 0x3344.
        const int fromTop = layout[i] - 'A';
        const unsigned byte = (bits >> (8 * (2 * registers - 1 - fromTop))) & 0xFF;
        words[i / 2] = static_cast<uint16_t>(words[i / 2] | (i % 2 ? byte : byte << 8));
    }
    return words;
}

TEST(WordOrder, LayoutOfKnownPatterns) {
    uint16_t r[4];
    PutBits32(0x11223344, WordOrder::kABCD, r);
    EXPECT_EQ(r[0], 0x1122);
    EXPECT_EQ(r[1], 0x3344);
    PutBits32(0x11223344, WordOrder::kCDAB, r);
    EXPECT_EQ(r[0], 0x3344);
    EXPECT_EQ(r[1], 0x1122);
    PutBits32(0x11223344, WordOrder::kBADC, r);
    EXPECT_EQ(r[0], 0x2211);
    EXPECT_EQ(r[1], 0x4433);
    PutBits32(0x11223344, WordOrder::kDCBA, r);
    EXPECT_EQ(r[0], 0x4433);
    EXPECT_EQ(r[1], 0x2211);
    const uint16_t cdab64[] = {0x7788, 0x5566, 0x3344, 0x1122};
    PutBits64(0x1122334455667788, WordOrder::kCDAB, r);
    EXPECT_EQ(std::vector<uint16_t>(r, r + 4), std::vector<uint16_t>(cdab64, cdab64 + 4));
    const uint16_t badc64[] = {0x2211, 0x4433, 0x6655, 0x8877};
    PutBits64(0x1122334455667788, WordOrder::kBADC, r);
    EXPECT_EQ(std::vector<uint16_t>(r, r + 4), std::vector<uint16_t>(badc64, badc64 + 4));
    // Comparing Put with the written-out layout matters as much as the round trip, because an
    // error shared by Put and Get would cancel out when the value is read back.
    for (WordOrder order : kOrders) {
        SCOPED_TRACE(WordOrderName(order));
        PutBits32(0x11223344, order, r);
        EXPECT_EQ(std::vector<uint16_t>(r, r + 2), Arrange(0x11223344, order, 2));
        EXPECT_EQ(GetBits32(r, order), 0x11223344u);
        PutBits64(0x1122334455667788, order, r);
        EXPECT_EQ(GetBits64(r, order), 0x1122334455667788u);
        EXPECT_EQ(std::vector<uint16_t>(r, r + 4), Arrange(0x1122334455667788, order, 4));
    }
}

TEST(WordOrder, NamesReadInEitherCase) {
    for (WordOrder order : kOrders) {
        WordOrder read = WordOrder::kABCD;
        std::string name = WordOrderName(order);
        EXPECT_TRUE(ParseWordOrder(name, &read));
        EXPECT_EQ(read, order);
        // The shift to lower case suits names made of capital letters only; any other character
        // would be garbled.
        for (char& c : name)
            c = static_cast<char>(c - 'A' + 'a');
        read = WordOrder::kABCD;
        EXPECT_TRUE(ParseWordOrder(name, &read)) << name;
        EXPECT_EQ(read, order);
    }
    // Starts from an order other than the first, so a refusal that reset the result to kABCD would
    // be noticed. Wrong lengths, unsupported permutations and stray spaces are all refused.
    WordOrder read = WordOrder::kCDAB;
    for (const char* bad : {"", "ABC", "ABCDE", "ACBD", "DCAB ", "AB CD"})
        EXPECT_FALSE(ParseWordOrder(bad, &read)) << bad;
    EXPECT_EQ(read, WordOrder::kCDAB);
}

// One row drives both directions: the bits must show as exactly one text, while several entries
// may lead to the same bits because reading is more lenient than showing.
struct NumberCase {
    ValueFormat format;
    uint64_t bits;                   // the value's bits, most significant byte first
    std::string shown;               // its text
    std::vector<std::string> typed;  // entries that give exactly these bits
};

// Floats are shown in the shortest form that reads back to the same bits, so the smallest float32,
// about 1.4e-45, appears as 1e-45. Entries round to the nearest value: 8e-46 is above half of that
// smallest step and becomes it, and 3.40282356e38 comes down to the largest float. A zero with a
// huge exponent is still zero, and floats keep the sign of zero while integers drop it.
const NumberCase kNumbers[] = {
    {ValueFormat::kUnsigned32, 0, "0", {"0", "-0", " 0 ", "+0"}},
    {ValueFormat::kUnsigned32, 0x12345678, "305419896", {"305419896", "+305419896"}},
    {ValueFormat::kUnsigned32, 0xFFFFFFFF, "4294967295", {"4294967295"}},
    {ValueFormat::kSigned32, 0x7FFFFFFF, "2147483647", {"2147483647"}},
    {ValueFormat::kSigned32, 0x80000000, "-2147483648", {"-2147483648"}},
    {ValueFormat::kSigned32, 0xFFFFFFFE, "-2", {"-2", "  -2"}},
    {ValueFormat::kSigned32, 0x00010000, "65536", {"65536"}},
    {ValueFormat::kFloat32, 0x3FC00000, "1.5", {"1.5", "+1.5", "15e-1", "0.15E1"}},
    {ValueFormat::kFloat32, 0x00000000, "0", {"0", "0.0", "0e999"}},
    {ValueFormat::kFloat32, 0x80000000, "-0", {"-0", "-0.0"}},
    {ValueFormat::kFloat32, 0x7F800000, "inf", {"inf", "INF", "Infinity"}},
    {ValueFormat::kFloat32, 0xFF800000, "-inf", {"-inf", "-infinity"}},
    {ValueFormat::kFloat32, 0x7FC00000, "nan", {"nan", "NaN"}},
    {ValueFormat::kFloat32, 0xFFC00000, "-nan", {"-nan"}},
    {ValueFormat::kFloat32, 0x7F800001, "nan", {}},  // a signalling NaN is still shown as one
    {ValueFormat::kFloat32, 0x7F7FFFFF, "3.4028235e+38", {"3.4028235e38", "3.40282356e38"}},
    {ValueFormat::kFloat32, 0xFF7FFFFF, "-3.4028235e+38", {"-3.4028235e+38"}},
    {ValueFormat::kFloat32, 0x00800000, "1.1754944e-38", {"1.1754944e-38"}},
    {ValueFormat::kFloat32, 0x007FFFFF, "1.1754942e-38", {"1.1754942e-38"}},  // denormal
    {ValueFormat::kFloat32, 0x00000001, "1e-45", {"1e-45", "1.4e-45", "8e-46"}},
    {ValueFormat::kFloat32, 0x80000001, "-1e-45", {"-1e-45"}},
    {ValueFormat::kFloat64, 0x3FF8000000000000, "1.5", {"1.5"}},
    {ValueFormat::kFloat64, 0x3FB999999999999A, "0.1", {"0.1"}},
    {ValueFormat::kFloat64, 0x8000000000000000, "-0", {"-0"}},
    {ValueFormat::kFloat64, 0x7FF0000000000000, "inf", {"inf"}},
    {ValueFormat::kFloat64, 0xFFF0000000000000, "-inf", {"-INF"}},
    {ValueFormat::kFloat64, 0x7FF8000000000000, "nan", {"nan"}},
    {ValueFormat::kFloat64,
     0x7FEFFFFFFFFFFFFF,
     "1.7976931348623157e+308",
     {"1.7976931348623157e308", "1.7976931348623158e308"}},
    {ValueFormat::kFloat64,
     0x000FFFFFFFFFFFFF,
     "2.225073858507201e-308",
     {"2.225073858507201e-308"}},  // the largest denormal
    {ValueFormat::kFloat64, 0x0000000000000001, "5e-324", {"5e-324", "2.48e-324"}},
};

TEST(ValueText, NumbersInEveryOrderBothWays) {
    for (const NumberCase& c : kNumbers) {
        const size_t n = RegistersOf(c.format);
        for (WordOrder order : kOrders) {
            SCOPED_TRACE(std::string(FormatName(c.format)) + " " + WordOrderName(order) + " " +
                         c.shown);
            const std::vector<uint16_t> registers = Arrange(c.bits, order, n);
            EXPECT_EQ(ValueText(c.format, order, registers.data(), n), c.shown);
            for (const std::string& typed : c.typed) {
                // The filler matches no register in the table, so one left unwritten fails the
                // comparison.
                std::vector<uint16_t> got(n, 0xA5A5);
                EXPECT_EQ(EntryToRegisters(c.format, order, typed, got.data(), n), Entry::kFits)
                    << typed;
                EXPECT_EQ(got, registers) << typed;
            }
        }
    }
}

// The reason separates entries that are malformed from those that are well formed but have no
// value in the format: -1 is out of range for an unsigned value, whereas 1.0 is not an integer at
// all.
struct Refusal {
    ValueFormat format;
    std::string typed;
    Entry why;
};

const Refusal kRefusals[] = {
    {ValueFormat::kUnsigned32, "4294967296", Entry::kOutOfRange},
    {ValueFormat::kUnsigned32, "-1", Entry::kOutOfRange},
    {ValueFormat::kUnsigned32, "99999999999999999999999", Entry::kOutOfRange},
    {ValueFormat::kUnsigned32, "99999999999999999999999x", Entry::kNotANumber},
    {ValueFormat::kUnsigned32, "", Entry::kNotANumber},
    {ValueFormat::kUnsigned32, "   ", Entry::kNotANumber},
    {ValueFormat::kUnsigned32, "12a", Entry::kNotANumber},
    {ValueFormat::kUnsigned32, "1.0", Entry::kNotANumber},
    {ValueFormat::kUnsigned32, "0x10", Entry::kNotANumber},
    {ValueFormat::kUnsigned32, "+-1", Entry::kNotANumber},
    {ValueFormat::kSigned32, "2147483648", Entry::kOutOfRange},
    {ValueFormat::kSigned32, "-2147483649", Entry::kOutOfRange},
    {ValueFormat::kSigned32, "-99999999999999999999999", Entry::kOutOfRange},
    {ValueFormat::kSigned32, "--1", Entry::kNotANumber},
    {ValueFormat::kSigned32, "1 2", Entry::kNotANumber},
    {ValueFormat::kFloat32, "3.4028236e38", Entry::kOutOfRange},
    {ValueFormat::kFloat32, "-3.4028236e38", Entry::kOutOfRange},
    {ValueFormat::kFloat32, "1e39", Entry::kOutOfRange},
    {ValueFormat::kFloat32, "7e-46", Entry::kOutOfRange},  // rounds to zero
    {ValueFormat::kFloat32, "", Entry::kNotANumber},
    {ValueFormat::kFloat32, "1.5x", Entry::kNotANumber},
    {ValueFormat::kFloat32, "0x1p3", Entry::kNotANumber},
    {ValueFormat::kFloat32, "1,5", Entry::kNotANumber},
    {ValueFormat::kFloat32, "++1", Entry::kNotANumber},
    {ValueFormat::kFloat32, "nanx", Entry::kNotANumber},
    {ValueFormat::kFloat64, "1.7976931348623159e308", Entry::kOutOfRange},
    {ValueFormat::kFloat64, "1e309", Entry::kOutOfRange},
    {ValueFormat::kFloat64, "2.47e-324", Entry::kOutOfRange},
    {ValueFormat::kFloat64, "e5", Entry::kNotANumber},
};

TEST(ValueText, EntriesThatDoNotFitLeaveTheRegistersAlone) {
    for (const Refusal& r : kRefusals) {
        const size_t n = RegistersOf(r.format);
        for (WordOrder order : kOrders) {
            SCOPED_TRACE(std::string(FormatName(r.format)) + " " + WordOrderName(order) + " \"" +
                         r.typed + "\"");
            // A nonzero filler reveals both a partial write and a clearing of the registers.
            std::vector<uint16_t> registers(n, 0xA5A5);
            EXPECT_EQ(EntryToRegisters(r.format, order, r.typed, registers.data(), n), r.why);
            EXPECT_EQ(registers, std::vector<uint16_t>(n, 0xA5A5));
        }
    }
}

// The refusal message names the edges the entry keeps: the integers' bounds fit and one past
// either does not; the floats' size is the largest finite value, shown as the message has it.
TEST(ValueText, WhatFitsNamesTheLastEntriesThatFit) {
    for (ValueFormat format : {ValueFormat::kUnsigned32, ValueFormat::kSigned32}) {
        const std::string what = WhatFits(format, 2);
        SCOPED_TRACE(what);
        const size_t from = what.find("from "), to = what.find(" to ");
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        const long long low = std::stoll(what.substr(from + 5, to - from - 5));
        const long long high = std::stoll(what.substr(to + 4));
        uint16_t r[2];
        const auto entry = [&](long long v) {
            return EntryToRegisters(format, WordOrder::kABCD, std::to_string(v), r, 2);
        };
        EXPECT_EQ(entry(low), Entry::kFits);
        EXPECT_EQ(entry(high), Entry::kFits);
        EXPECT_EQ(entry(low - 1), Entry::kOutOfRange);
        EXPECT_EQ(entry(high + 1), Entry::kOutOfRange);
    }
    struct Largest {
        ValueFormat format;
        uint64_t bits;
    };
    for (Largest f : {Largest{ValueFormat::kFloat32, 0x7F7FFFFF},
                      Largest{ValueFormat::kFloat64, 0x7FEFFFFFFFFFFFFF}}) {
        const std::string what = WhatFits(f.format, 2);
        SCOPED_TRACE(what);
        const size_t from = what.find("at most "), to = what.find(" in size");
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        const std::string largest = what.substr(from + 8, to - from - 8);
        const size_t n = RegistersOf(f.format);
        std::vector<uint16_t> r(n);
        ASSERT_EQ(EntryToRegisters(f.format, WordOrder::kABCD, largest, r.data(), n), Entry::kFits);
        EXPECT_EQ(r, Arrange(f.bits, WordOrder::kABCD, n));
        EXPECT_EQ(ValueText(f.format, WordOrder::kABCD, r.data(), n), largest);
    }
}

// Text reads two characters a register, the first in the high byte, in every order alike.
TEST(ValueText, TextTwoCharactersARegister) {
    // Trailing spaces are kept, and each unprintable byte becomes one dot: 0x4107, 0x7F80 is an A
    // followed by 0x07, 0x7F and 0x80.
    struct Shown {
        std::vector<uint16_t> registers;
        std::string text;
    } shown[] = {
        {{0x4142, 0x4344}, "ABCD"}, {{0x4142, 0x4300}, "ABC"},
        {{0x4100, 0x4243}, "A"},                                 // a zero byte ends the text
        {{0x0041, 0x4243}, ""},     {{0x4107, 0x7F80}, "A..."},  // bytes outside space..'~'
        {{0x2020, 0x7E20}, "  ~ "},
    };
    for (const Shown& s : shown)
        for (WordOrder order : kOrders)
            EXPECT_EQ(ValueText(ValueFormat::kText, order, s.registers.data(), 2), s.text)
                << s.text;

    // Unused room is filled with zero bytes, so ABCDE ends in 0x4500. Empty text fits and clears
    // all three registers, unlike an empty number, which is refused.
    struct Typed {
        // Holds a length, so the entry with a zero byte inside keeps its four characters; built
        // from a bare literal it would stop at AB.
        std::string text;
        Entry why;
        std::vector<uint16_t> registers;
    } typed[] = {
        {"ABCDEF", Entry::kFits, {0x4142, 0x4344, 0x4546}},
        {"ABCDE", Entry::kFits, {0x4142, 0x4344, 0x4500}},
        {"", Entry::kFits, {0, 0, 0}},
        {" ~", Entry::kFits, {0x207E, 0, 0}},
        {"ABCDEFG", Entry::kTooLong, {}},
        {std::string("AB\0C", 4), Entry::kBadCharacter, {}},
        {"A\tB", Entry::kBadCharacter, {}},
        {"caf\xC3\xA9", Entry::kBadCharacter, {}},
    };
    for (const Typed& t : typed) {
        std::vector<uint16_t> registers(3, 0xA5A5);
        // DCBA would reverse the characters if the order were applied to text, so it is the
        // telling choice here.
        EXPECT_EQ(
            EntryToRegisters(ValueFormat::kText, WordOrder::kDCBA, t.text, registers.data(), 3),
            t.why)
            << t.text;
        // Refused rows leave their register list empty, and the untouched filler is expected
        // instead.
        EXPECT_EQ(registers, t.why == Entry::kFits ? t.registers : std::vector<uint16_t>(3, 0xA5A5))
            << t.text;
    }
    // Two characters a register give 3 * 2 = 6, the limit that the seven characters of ABCDEFG
    // exceed.
    EXPECT_EQ(WhatFits(ValueFormat::kText, 3), "at most 6 characters from space to '~'");
}

}  // namespace
