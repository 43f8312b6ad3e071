/*
 * Checks which byte codes a set holds after BuildCharSet reads a definition with ranges, and after
 * BuildKeySet reads a plain list of keys. Members turns each set into a string to compare.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/charset.h"

using namespace console;

namespace {
// Walks the codes upward from 1, so expected strings stand in code order, however the definition
// is arranged; code 0 is left out.
std::string Members(const CharSet& set) {
    std::string s;
    for (int c = 1; c < 256; ++c) {
        if (InCharSet(c, &set)) s.push_back(static_cast<char>(c));
    }
    return s;
}
}  // namespace

TEST(CharSet, RangesAndLiteralDashes) {
    struct Case {
        const char* definition;
        const char* members;
    } cases[] = {
        {"0-9-", "-0123456789"},
        {"-0-9", "-0123456789"},
        {"0-9A-F", "0123456789ABCDEF"},
        {"0-9+.-", "+-.0123456789"},
        {" 0-9()-", " ()-0123456789"},
        {"A-Z0-9$.\\_~:", "$.0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ\\_~"},
        {"9-0", "0123456789"},
        {"-", "-"},
        {"", ""},
    };
    for (const Case& c : cases) {
        CharSet set;
        BuildCharSet(c.definition, &set);
        EXPECT_EQ(Members(set), c.members) << c.definition;
    }
}

TEST(CharSet, KeySetsTakeEveryByteLiterally) {
    // Read as a range, the dash would take in everything from 0x1b to 0x8A; here it must stay one
    // key among five.
    const char keys[] = {'\r', 0x1b, '-', static_cast<char>(0x8A), static_cast<char>(0xBB), 0};
    CharSet set;
    BuildKeySet(keys, &set);
    EXPECT_EQ(Members(set), std::string("\r\x1b-\x8A\xBB"));
    // Codes are taken modulo 256.
    EXPECT_TRUE(InCharSet(0x18A, &set));
}
