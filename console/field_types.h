// Data types of form fields: how a stored value turns into text and back.
#pragma once
#include <cstddef>
#include <cstdint>

namespace console {

// Data type codes and what the value pointer of a field points to.
constexpr int kTypeChoice = 0;              // uint16_t index into the choice texts
constexpr int kTypeText = 1;                // char[width + 1]
constexpr int kTypeUnsigned16 = 2;          // uint16_t
constexpr int kTypeUnsigned = 3;            // uint32_t
constexpr int kTypeUnsignedLong = 4;        // uint32_t
constexpr int kTypeSigned16 = 5;            // int16_t
constexpr int kTypeSigned = 6;              // int32_t
constexpr int kTypeSignedLong = 7;          // int32_t
constexpr int kTypeHundredths = 8;          // uint32_t, value / 100 shown with two decimals
constexpr int kTypeSignedHundredths = 9;    // int32_t
constexpr int kTypePhone = 10;              // char[11], up to ten digits
constexpr int kTypeDate = 11;               // time_t, local midnight
constexpr int kTypePostalCode = 12;         // uint32_t
constexpr int kTypeState = 13;              // uint16_t index 1..51 into the state list
constexpr int kTypeTenths = 14;             // uint32_t
constexpr int kTypeIdentity = 15;           // char[10], nine digits
constexpr int kTypeNineDigits = 16;         // uint32_t
constexpr int kTypeTenThousandths = 17;     // uint32_t
constexpr int kTypeSignedTenths = 18;       // int32_t
constexpr int kTypeSignedThousandths = 19;  // int32_t
constexpr int kTypeThousandths = 20;        // uint32_t, shown empty
constexpr int kTypeTimeOfDay = 21;          // uint32_t seconds 0..86399
constexpr int kTypeSevenDigits = 22;        // uint32_t
constexpr int kTypeNothing = 23;            // nothing stored
constexpr int kTypeDashedDigits = 24;       // char[width + 1]: digits and "-"
constexpr int kTypeDigitText = 25;          // char[width + 1]: digits
constexpr int kTypeDialString = 26;         // char[width + 1]: digits, "#", "*" and "-"
constexpr int kTypeNothingToo = 27;         // nothing stored
constexpr int kTypeNumberList = 28;         // NumberList

// Up to eight 16-bit numbers (a route of drops, for instance).
struct NumberList {
    uint16_t count;
    uint16_t numbers[8];
};

// The text form of a value into text (size bytes); false (and an empty text) when the value
// has none. Time-of-day values are first reduced modulo 86400 and stored back.
bool ValueToText(int type, void* value, int width, char* text, size_t size);
// Converts text back into the value; false when the text does not convert (the value is then
// left as it was). Text types store at most width characters and a NUL.
bool TextToValue(int type, const char* text, int width, void* value);
// The characters the line editor accepts for the type, or null when a field cannot have it.
const char* AcceptedCharacters(int type);

}  // namespace console
