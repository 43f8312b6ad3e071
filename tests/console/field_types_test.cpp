#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/field_types.h"

using namespace console;

namespace {

// One buffer for whichever type a row names; the conversions take it as an untyped pointer, and
// the test then reads the member that belongs to the type.
union Storage {
    uint16_t u16;
    int16_t s16;
    uint32_t u32;
    int32_t s32;
    time_t time;
    NumberList list;
    char text[64];
};

// The member must match the type's size and sign. Reading a 16-bit value through u32 would mix in
// the filler bytes around it, and -50 read as unsigned would come out as 4294967246.
long long Read(int type, const Storage& s) {
    switch (type) {
        case kTypeUnsigned16:
        case kTypeState:
            return s.u16;
        case kTypeSigned16:
            return s.s16;
        case kTypeSigned:
        case kTypeSignedLong:
        case kTypeSignedHundredths:
        case kTypeSignedTenths:
        case kTypeSignedThousandths:
            return s.s32;
        case kTypeDate:
            return static_cast<long long>(s.time);
        default:
            return s.u32;
    }
}

// Takes the storage as non-const because showing a time of day can write the reduced value back.
// The result of ValueToText is not looked at: a value without a text form gives an empty string.
std::string Text(int type, Storage& s, int width) {
    char text[80];
    ValueToText(type, &s, width, text, sizeof text);
    return text;
}

}  // namespace

TEST(FieldTypes, NumbersConvertBothWays) {
    struct Case {
        int type;
        int width;
        const char* typed;
        bool ok;
        long long value;
        const char* shown;
    } cases[] = {
        {kTypeHundredths, 6, "12.5", true, 1250, "12.50"},
        {kTypeHundredths, 6, "12.55", true, 1255, "12.55"},
        {kTypeHundredths, 6, "12", true, 1200, "12.00"},
        {kTypeHundredths, 6, "12.555", false, 0, ""},
        {kTypeHundredths, 6, "12.", false, 0, ""},
        {kTypeHundredths, 6, ".5", false, 0, ""},
        {kTypeSignedHundredths, 6, "-0.5", true, -50, "-0.50"},
        {kTypeSignedHundredths, 6, "+3.25", true, 325, "3.25"},
        {kTypeTenths, 6, "12.", true, 120, "12.0"},
        {kTypeTenths, 6, "12.34", false, 0, ""},
        {kTypeTenThousandths, 8, "1.5", true, 15000, "1.5000"},
        {kTypeSignedTenths, 6, "-0.5", true, -5, "-0.5"},
        {kTypeSignedThousandths, 8, "-1.25", true, -1250, "-1.250"},
        // Fractions that need leading zeros to fill their width.
        {kTypeSignedHundredths, 6, "-1.05", true, -105, "-1.05"},
        {kTypeSignedHundredths, 6, "0.07", true, 7, "0.07"},
        {kTypeSignedThousandths, 8, "-2.005", true, -2005, "-2.005"},
        {kTypeSignedThousandths, 8, "0.012", true, 12, "0.012"},
        {kTypeThousandths, 8, "2.5", true, 2500, ""},
        {kTypeUnsigned16, 6, "65535", true, 65535, "65535"},
        {kTypeUnsigned16, 6, "65536", false, 0, ""},
        {kTypeUnsigned16, 6, "-5", false, 0, ""},
        {kTypeUnsigned16, 6, "", false, 0, ""},
        {kTypeUnsigned16, 20, "99999999999999999999", false, 0, ""},
        {kTypeUnsigned, 10, "4294967295", true, 4294967295LL, "4294967295"},
        {kTypeUnsignedLong, 10, "-0", false, 0, ""},
        {kTypeSigned16, 6, "-32768", true, -32768, "-32768"},
        {kTypeSigned16, 6, "-32769", false, 0, ""},
        {kTypeSigned16, 6, "32767", true, 32767, "32767"},
        {kTypeSigned16, 6, "32768", false, 0, ""},
        {kTypeSigned16, 6, "+5", false, 0, ""},
        {kTypeSigned16, 6, "1-2", false, 0, ""},
        {kTypeSigned, 11, "-2147483648", true, -2147483648LL, "-2147483648"},
        {kTypePostalCode, 10, "12345", true, 12345, "12345"},
        {kTypePostalCode, 10, "12345-6789", true, 123456789, "12345-6789"},
        {kTypePostalCode, 10, "1234", false, 0, ""},
        {kTypeState, 2, "MO", true, 25, "MO"},
        {kTypeState, 2, "AK", true, 1, "AK"},
        {kTypeState, 2, "WY", true, 51, "WY"},
        {kTypeState, 2, "KA", false, 0, ""},  // the letters across two entries
        {kTypeNineDigits, 11, "123456789", true, 123456789, "12-345-6789"},
        {kTypeNineDigits, 11, "12345678", false, 0, ""},
        {kTypeSevenDigits, 8, "123-4567", true, 1234567, "123-4567"},
        {kTypeTimeOfDay, 5, "0102", true, 3720, "01:02"},
        {kTypeTimeOfDay, 8, "010203", true, 3723, "01:02:03"},
        {kTypeTimeOfDay, 5, "010203", true, 3720, "01:02"},  // seconds need width 6
        {kTypeTimeOfDay, 5, "2400", false, 0, ""},
        {kTypeTimeOfDay, 5, "0160", false, 0, ""},
        {kTypeTimeOfDay, 5, "012", false, 0, ""},
        {kTypeDate, 8, "02/29/96", true, -1, "02/29/96"},
        {kTypeDate, 8, "123199", true, -1, "12/31/99"},
        {kTypeDate, 8, "022997", false, 0, ""},
        {kTypeDate, 8, "010188", false, 0, ""},
        {kTypeDate, 8, "130190", false, 0, ""},
    };
    for (const Case& c : cases) {
        Storage s{};
        std::memset(&s, 0x5A, sizeof s);
        const Storage untouched = s;
        EXPECT_EQ(TextToValue(c.type, c.typed, c.width, &s), c.ok) << c.type << " " << c.typed;
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(&s, &untouched, sizeof s), 0) << c.type << " " << c.typed;
            continue;
        }
        if (c.value != -1) {
            EXPECT_EQ(Read(c.type, s), c.value) << c.type << " " << c.typed;
        }
        EXPECT_EQ(Text(c.type, s, c.width), c.shown) << c.type << " " << c.typed;
    }
}

TEST(FieldTypes, TextsConvertBothWays) {
    // Punctuation is dropped on storing and put back on showing: "(123)456-7890" is kept as ten
    // digits. Dashed digits and dial strings keep their signs, and plain text is cut to the width,
    // so "abcdefg" at width 5 is stored as "abcde".
    struct Case {
        int type;
        int width;
        const char* typed;
        bool ok;
        const char* stored;
        const char* shown;
    } cases[] = {
        {kTypeText, 5, "abcdefg", true, "abcde", "abcde"},
        {kTypeText, 5, "", false, "", ""},
        {kTypePhone, 13, "(123)456-7890", true, "1234567890", "(123)456-7890"},
        {kTypePhone, 13, "555-1234", true, "5551234", "() 555-1234"},
        {kTypePhone, 13, "12345", false, "", ""},
        {kTypeIdentity, 11, "123-45-6789", true, "123456789", "123-45-6789"},
        {kTypeIdentity, 11, "123-45-678", false, "", ""},
        {kTypeDigitText, 6, "123", true, "123", "123"},
        {kTypeDigitText, 6, "12a", false, "", ""},
        {kTypeDashedDigits, 6, "12-3", true, "12-3", "12-3"},
        {kTypeDialString, 6, "#12*-", true, "#12*-", "#12*-"},
        {kTypeDialString, 6, "12a", false, "", ""},
    };
    for (const Case& c : cases) {
        // Zeroed rather than filled, because s.text is read as a C string below even when the
        // entry was refused.
        Storage s{};
        EXPECT_EQ(TextToValue(c.type, c.typed, c.width, &s), c.ok) << c.type << " " << c.typed;
        EXPECT_STREQ(s.text, c.stored) << c.type << " " << c.typed;
        EXPECT_EQ(Text(c.type, s, c.width), c.shown) << c.type << " " << c.typed;
    }
}

TEST(FieldTypes, NumberListsReadRunsOfDigits) {
    // Whatever stands between runs of digits only separates them, so doubled commas add no entry.
    // Numbers past the eighth are dropped, and 70000 is held at 65535, the most a 16-bit entry
    // takes.
    struct Case {
        const char* typed;
        std::vector<uint16_t> numbers;
        const char* shown;
    } cases[] = {
        {"1, 2,,3", {1, 2, 3}, "1,2,3"},
        {"1 2 3 4 5 6 7 8 9 10", {1, 2, 3, 4, 5, 6, 7, 8}, "1,2,3,4,5,6,7,8"},
        {"70000,0", {65535, 0}, "65535,0"},
        {"", {}, "NONE"},
        {" , ", {}, "NONE"},
    };
    for (const Case& c : cases) {
        Storage s{};
        // A stale count, so that a text without digits passes only if the conversion sets the
        // count to 0 itself.
        s.list.count = 5;
        EXPECT_TRUE(TextToValue(kTypeNumberList, c.typed, 31, &s));
        EXPECT_EQ(std::vector<uint16_t>(s.list.numbers, s.list.numbers + s.list.count), c.numbers)
            << c.typed;
        EXPECT_EQ(Text(kTypeNumberList, s, 31), c.shown);
    }
}

TEST(FieldTypes, ValuesWithoutTextFormShowEmpty) {
    Storage s{};
    // Filled beforehand to show that a failed conversion empties the buffer instead of leaving old
    // text in it.
    char text[16] = "junk";
    s.u32 = 100;  // postal codes below 512 have no form
    EXPECT_FALSE(ValueToText(kTypePostalCode, &s, 10, text, sizeof text));
    EXPECT_STREQ(text, "");
    // One past WY, which is 51 in the table of the first test.
    s.u16 = 52;
    EXPECT_FALSE(ValueToText(kTypeState, &s, 2, text, sizeof text));
    // Five digits make neither a seven-digit nor a ten-digit phone number.
    std::strcpy(s.text, "12345");
    EXPECT_FALSE(ValueToText(kTypePhone, &s, 13, text, sizeof text));
    // Thousandths can be typed but not shown, which is why their row in the first test expects no
    // text.
    EXPECT_FALSE(ValueToText(kTypeThousandths, &s, 8, text, sizeof text));
}

TEST(FieldTypes, TimeOfDayIsReducedAndStoredBack) {
    Storage s{};
    // 3725 is 01:02:05. Width 5 leaves out the seconds, width 2 leaves the hours alone, and width
    // 1 has no room for anything.
    s.u32 = 3725;
    EXPECT_EQ(Text(kTypeTimeOfDay, s, 5), "01:02");
    EXPECT_EQ(Text(kTypeTimeOfDay, s, 2), "01");
    EXPECT_EQ(Text(kTypeTimeOfDay, s, 1), "");
    // One day and one hour: taking off the 86400 seconds of the day leaves 3600, which must also
    // replace the stored value.
    s.u32 = 86400 + 3600;
    EXPECT_EQ(Text(kTypeTimeOfDay, s, 8), "01:00:00");
    EXPECT_EQ(s.u32, 3600u);
}

TEST(FieldTypes, TextValuesAreReadOnlyUpToTheWidth) {
    Storage s{};
    // Text fields need not be terminated in storage. A read past the width would show as extra
    // x's, since the output buffer is larger than the whole member.
    std::memset(s.text, 'x', sizeof s.text);  // no NUL anywhere
    char text[80];
    ASSERT_TRUE(ValueToText(kTypeText, &s, 5, text, sizeof text));
    EXPECT_STREQ(text, "xxxxx");
}
