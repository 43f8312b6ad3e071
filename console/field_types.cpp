/*
 * Converts field values between their stored form and the text shown or typed, with a type code
 * choosing the conversion. ValueToText and TextToValue reach the value through an untyped pointer,
 * so the code must match what the pointer addresses. Typed numbers go through two range-checking
 * parsers, while phone, date, postal and similar types first strip the text to its digits, so
 * punctuation added for display does not hinder reading it back. AcceptedCharacters names the
 * characters that may be typed, and has to stay in step with what TextToValue can parse.
 */
#include "console/field_types.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/local_time.h"

namespace console {
namespace {

// Two letters per entry without separators: entry i, counted from 1, starts at offset 2 * (i - 1),
// so CA, the fifth, is at offset 8. Stored values are these positions, so reordering or inserting
// entries changes the meaning of values already stored.
constexpr char kStates[] =
    "AKALARAZCACTCODCDEFLGAHIIAIDILINKSKYLAMAMDMEMIMNMOMSMTNCNDNENHNJNMNVNYOHOKORPARISCSDTNTXUTVA"
    "VTWAWIWVWY";
constexpr int kStateCount = 51;
// Parsing stops growing a number past this, so that long digit runs cannot overflow.
constexpr long long kNumberCap = 1000000000000LL;

template <typename T>
T& As(void* value) {
    return *static_cast<T*>(value);
}

// Strips spaces only, not tabs, at both ends; null and all-blank text both give an empty string,
// which the numeric parsers then refuse for lack of digits.
std::string Trimmed(const char* text) {
    std::string s = text != nullptr ? text : "";
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string DigitsOf(const char* text) {
    std::string d;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) d.push_back(*p);
    }
    return d;
}

// Callers check the digit count first: at most nine digits arrive here, so the result, 999999999
// at the highest, fits in uint32_t.
long long DecimalOf(const std::string& digits) {
    long long v = 0;
    for (char c : digits) {
        if (v < kNumberCap) v = v * 10 + (c - '0');
    }
    return v;
}

// A whole number: an optional "-" (when allowed) and digits, nothing else.
bool ParseInteger(const char* text, bool minusAllowed, long long lo, long long hi, long long* out) {
    std::string t = Trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (minusAllowed && i < t.size() && t[i] == '-') {
        negative = true;
        ++i;
    }
    size_t start = i;
    long long v = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        if (v < kNumberCap) v = v * 10 + (t[i] - '0');
        ++i;
    }
    // The first test refuses text without digits, such as "-" alone; the second refuses leftovers,
    // as in "12a" or "1 2".
    if (i == start || i != t.size()) return false;
    if (negative) v = -v;
    // The cap leaves an overlong number at 1000000000000 or more, far beyond the 32-bit limits the
    // callers pass, so it fails here rather than wrapping. The result is written only after this
    // test.
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A number with a decimal point, stored scaled by 10^scale: an optional sign (when allowed),
// digits, then optionally "." and minFraction..maxFraction digits; nothing may follow.
bool ParseScaled(const char* text, bool signAllowed, int scale, int minFraction, int maxFraction,
                 long long lo, long long hi, long long* out) {
    std::string t = Trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (signAllowed && i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    size_t start = i;
    long long whole = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
        if (whole < kNumberCap) whole = whole * 10 + (t[i] - '0');
        ++i;
    }
    if (i == start) return false;
    long long fraction = 0;
    int fractionDigits = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            // Digits past scale are counted but not added, which keeps fraction from overflowing
            // on a long run; the count is then tested against maxFraction.
            if (fractionDigits < scale) fraction = fraction * 10 + (t[i] - '0');
            ++fractionDigits;
            ++i;
        }
        // The minimum applies only once a point was typed: with minFraction 1, "12" passes and
        // "12." fails.
        if (fractionDigits < minFraction || fractionDigits > maxFraction) return false;
    }
    if (i != t.size()) return false;
    long long unit = 1;
    for (int n = 0; n < scale; ++n)
        unit *= 10;
    long long tail = fraction;
    // Missing decimals are filled with zeros: "1.5" at scale 2 has fraction 5 and one digit, so
    // tail becomes 50 and the result is 1 * 100 + 50 = 150.
    for (int n = fractionDigits; n < scale; ++n)
        tail *= 10;
    // The cap keeps whole below 10^13 and the largest scale used is 4, so the product stays below
    // 10^17 and fits in long long.
    long long v = whole * unit + tail;
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A signed scaled value as text, the sign kept even when the whole part is 0.
void FormatScaledSigned(long long v, int scale, char* text, size_t size) {
    long long unit = 1;
    for (int n = 0; n < scale; ++n)
        unit *= 10;
    unsigned long long magnitude =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // The sign is printed apart because -5 / 100 gives 0 and would lose it: -5 at scale 2 prints
    // as "-0.05".
    std::snprintf(text, size, "%s%llu.%0*llu", v < 0 ? "-" : "", magnitude / unit, scale,
                  magnitude % unit);
}

// Needs width + 1 bytes at value, as the NUL follows the copied characters; longer text is cut at
// width, and a width of 0 or less stores an empty string.
void CopyText(void* value, const char* text, int width) {
    char* out = static_cast<char*>(value);
    size_t n = strnlen(text, width > 0 ? static_cast<size_t>(width) : 0);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

bool OnlyCharacters(const char* text, const char* allowed) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) && std::strchr(allowed, *p) == nullptr) {
            return false;
        }
    }
    return true;
}

// The month must be 1 to 12, as it indexes the table. Century years are leap only when divisible
// by 400: February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int month, int year) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int TwoDigits(const std::string& d, size_t at) {
    return (d[at] - '0') * 10 + (d[at + 1] - '0');
}

}  // namespace

// The text is emptied before a value can be refused, so a caller that ignores the result still
// gets a valid string whenever size is above 0. Text too long for size is cut by snprintf and
// still reported as true.
bool ValueToText(int type, void* value, int width, char* text, size_t size) {
    if (size == 0) return false;
    text[0] = '\0';
    if (value == nullptr) return false;
    const int textWidth = width > 0 ? width : 132;
    switch (type) {
        case kTypeText:
        case kTypeDashedDigits:
        case kTypeDigitText:
        case kTypeDialString: {
            const char* s = static_cast<const char*>(value);
            std::snprintf(text, size, "%.*s", static_cast<int>(strnlen(s, textWidth)), s);
            return true;
        }
        case kTypeUnsigned16:
            std::snprintf(text, size, "%u", static_cast<unsigned>(As<uint16_t>(value)));
            return true;
        case kTypeUnsigned:
        case kTypeUnsignedLong:
            std::snprintf(text, size, "%" PRIu32, As<uint32_t>(value));
            return true;
        case kTypeSigned16:
            std::snprintf(text, size, "%d", static_cast<int>(As<int16_t>(value)));
            return true;
        case kTypeSigned:
        case kTypeSignedLong:
            std::snprintf(text, size, "%" PRId32, As<int32_t>(value));
            return true;
        case kTypeHundredths: {
            uint32_t v = As<uint32_t>(value);
            std::snprintf(text, size, "%" PRIu32 ".%02" PRIu32, v / 100, v % 100);
            return true;
        }
        case kTypeSignedHundredths:
            FormatScaledSigned(As<int32_t>(value), 2, text, size);
            return true;
        case kTypePhone: {
            const char* s = static_cast<const char*>(value);
            size_t n = strnlen(s, 10);
            // Ten digits print as "(212)555-0100" and seven as "() 555-0100"; DigitsOf recovers
            // the same digits from either form.
            if (n >= 10) {
                std::snprintf(text, size, "(%3.3s)%3.3s-%4.4s", s, s + 3, s + 6);
            } else if (n == 7) {
                std::snprintf(text, size, "() %3.3s-%4.4s", s, s + 3);
            } else {
                return false;
            }
            return true;
        }
        case kTypeDate: {
            time_t t = As<time_t>(value);
            struct tm local {};
            if (!platform::ToLocalTime(t, &local)) return false;
            // strftime returns 0 when the text does not fit and leaves the buffer contents
            // undefined, so the text is emptied again.
            if (std::strftime(text, size, "%m/%d/%y", &local) == 0) {
                text[0] = '\0';
                return false;
            }
            return true;
        }
        case kTypePostalCode: {
            uint32_t v = As<uint32_t>(value);
            // One number holds both forms, and its size tells them apart: 1234 prints as "01234"
            // and 123456789 as "12345-6789"; values outside both ranges have no text.
            if (v >= 512 && v <= 99999) {
                std::snprintf(text, size, "%05" PRIu32, v);
            } else if (v >= 2097152 && v <= 999999999) {
                std::snprintf(text, size, "%05" PRIu32 "-%04" PRIu32, v / 10000, v % 10000);
            } else {
                return false;
            }
            return true;
        }
        case kTypeState: {
            uint16_t i = As<uint16_t>(value);
            if (i < 1 || i > kStateCount) return false;
            std::snprintf(text, size, "%.2s", kStates + 2 * (i - 1));
            return true;
        }
        case kTypeTenths: {
            uint32_t v = As<uint32_t>(value);
            std::snprintf(text, size, "%" PRIu32 ".%01" PRIu32, v / 10, v % 10);
            return true;
        }
        case kTypeIdentity: {
            const char* s = static_cast<const char*>(value);
            std::string stored(s, strnlen(s, 9));
            std::string d = DigitsOf(stored.c_str());
            if (d.size() != 9) return false;
            std::snprintf(text, size, "%3.3s-%2.2s-%4.4s", d.c_str(), d.c_str() + 3, d.c_str() + 5);
            return true;
        }
        case kTypeNineDigits: {
            uint32_t v = As<uint32_t>(value);
            // Groups of two, three and four digits: 123456789 gives 12, then 12345 % 1000 = 345,
            // then 6789, printed as "12-345-6789".
            std::snprintf(text, size, "%02" PRIu32 "-%03" PRIu32 "-%04" PRIu32, v / 10000000,
                          v / 10000 % 1000, v % 10000);
            return true;
        }
        case kTypeTenThousandths: {
            uint32_t v = As<uint32_t>(value);
            std::snprintf(text, size, "%" PRIu32 ".%04" PRIu32, v / 10000, v % 10000);
            return true;
        }
        case kTypeSignedTenths:
            FormatScaledSigned(As<int32_t>(value), 1, text, size);
            return true;
        case kTypeSignedThousandths:
            FormatScaledSigned(As<int32_t>(value), 3, text, size);
            return true;
        case kTypeThousandths:
            return false;
        case kTypeTimeOfDay: {
            // A reference, not a copy, so the reduced value is written back to the field: 90000
            // becomes 3600 and prints as "01:00:00" at width 8.
            uint32_t& v = As<uint32_t>(value);
            v %= 86400;
            char part[8];
            // Width decides how many parts appear: 2 gives hours, 5 adds minutes, 8 adds seconds.
            // Below 2 the text stays empty, yet the result is true.
            if (width >= 2) {
                std::snprintf(part, sizeof part, "%02" PRIu32, v / 3600);
                std::snprintf(text, size, "%s", part);
            }
            if (width >= 5) {
                std::snprintf(part, sizeof part, ":%02" PRIu32, v / 60 % 60);
                std::strncat(text, part, size - std::strlen(text) - 1);
            }
            if (width >= 8) {
                std::snprintf(part, sizeof part, ":%02" PRIu32, v % 60);
                std::strncat(text, part, size - std::strlen(text) - 1);
            }
            return true;
        }
        case kTypeSevenDigits: {
            uint32_t v = As<uint32_t>(value);
            std::snprintf(text, size, "%03" PRIu32 "-%04" PRIu32, v / 10000, v % 10000);
            return true;
        }
        case kTypeNothing:
        case kTypeNothingToo:
            return true;
        case kTypeNumberList: {
            const NumberList& list = As<NumberList>(value);
            int count = list.count > 8 ? 8 : list.count;
            if (count == 0) {
                std::snprintf(text, size, "NONE");
                return true;
            }
            size_t used = 0;
            // snprintf returns the length it wanted to write, so after a cut used reaches or
            // passes size; the loop test then stops before size - used can wrap around.
            for (int i = 0; i < count && used < size; ++i) {
                int n = std::snprintf(text + used, size - used, i ? ",%u" : "%u",
                                      static_cast<unsigned>(list.numbers[i]));
                if (n < 0) break;
                used += static_cast<size_t>(n);
            }
            return true;
        }
        default:
            return false;
    }
}

bool TextToValue(int type, const char* text, int width, void* value) {
    if (value == nullptr) return false;
    if (text == nullptr) text = "";
    long long v = 0;
    switch (type) {
        case kTypeText:
            // Empty text is refused here, whereas the digit-text types further down accept it and
            // store an empty string.
            if (text[0] == '\0') return false;
            CopyText(value, text, width);
            return true;
        case kTypeUnsigned16:
            // The minus is parsed and the range then decides: "-0" gives 0 while "-5" falls below
            // 0 and fails. kTypeUnsignedLong refuses any minus at once.
            if (!ParseInteger(text, true, 0, UINT16_MAX, &v)) return false;
            As<uint16_t>(value) = static_cast<uint16_t>(v);
            return true;
        case kTypeUnsigned:
            if (!ParseInteger(text, true, 0, UINT32_MAX, &v)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(v);
            return true;
        case kTypeUnsignedLong:
            if (!ParseInteger(text, false, 0, UINT32_MAX, &v)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(v);
            return true;
        case kTypeSigned16:
            if (!ParseInteger(text, true, INT16_MIN, INT16_MAX, &v)) return false;
            As<int16_t>(value) = static_cast<int16_t>(v);
            return true;
        case kTypeSigned:
        case kTypeSignedLong:
            if (!ParseInteger(text, true, INT32_MIN, INT32_MAX, &v)) return false;
            As<int32_t>(value) = static_cast<int32_t>(v);
            return true;
        case kTypeHundredths:
            if (!ParseScaled(text, false, 2, 1, 2, 0, UINT32_MAX, &v)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(v);
            return true;
        case kTypeSignedHundredths:
            if (!ParseScaled(text, true, 2, 1, 2, INT32_MIN, INT32_MAX, &v)) return false;
            As<int32_t>(value) = static_cast<int32_t>(v);
            return true;
        case kTypePhone: {
            std::string d = DigitsOf(text);
            if (d.size() != 7 && d.size() < 10) return false;
            // Cutting to ten digits keeps the copy, with its NUL, inside the 11 bytes of the
            // value.
            if (d.size() > 10) d.resize(10);
            std::memcpy(value, d.c_str(), d.size() + 1);
            return true;
        }
        case kTypeDate: {
            std::string d = DigitsOf(text);
            if (d.size() != 6) return false;
            int month = TwoDigits(d, 0), day = TwoDigits(d, 2), year = TwoDigits(d, 4);
            // The month is tested before DaysInMonth uses it as an index. The year counts from
            // 1900 and starts at 89, so "02/29/96" is accepted and "02/29/95" is refused by the
            // day test.
            if (month < 1 || month > 12 || year < 89) return false;
            if (day < 1 || day > DaysInMonth(month, 1900 + year)) return false;
            struct tm local {};
            local.tm_mday = day;
            local.tm_mon = month - 1;
            local.tm_year = year;
            // Minus one lets mktime work out whether daylight saving applies on that date; the
            // zeroed time fields make the result local midnight.
            local.tm_isdst = -1;
            time_t t = std::mktime(&local);
            if (t == static_cast<time_t>(-1)) return false;
            As<time_t>(value) = t;
            return true;
        }
        case kTypePostalCode: {
            std::string d = DigitsOf(text);
            if (d.size() != 5 && d.size() != 9) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(DecimalOf(d));
            return true;
        }
        case kTypeState: {
            std::string t = Trimmed(text);
            if (t.size() != 2) return false;
            for (int i = 0; i < kStateCount; ++i) {
                if (kStates[2 * i] == t[0] && kStates[2 * i + 1] == t[1]) {
                    As<uint16_t>(value) = static_cast<uint16_t>(i + 1);
                    return true;
                }
            }
            return false;
        }
        case kTypeTenths:
            // A minFraction of 0 also lets a bare point through: "12", "12." and "12.0" all store
            // 120.
            if (!ParseScaled(text, false, 1, 0, 1, 0, UINT32_MAX, &v)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(v);
            return true;
        case kTypeIdentity: {
            std::string d = DigitsOf(text);
            if (d.size() != 9) return false;
            std::memcpy(value, d.c_str(), 10);
            return true;
        }
        case kTypeNineDigits:
        case kTypeSevenDigits: {
            std::string d = DigitsOf(text);
            if (d.size() != (type == kTypeNineDigits ? 9u : 7u)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(DecimalOf(d));
            return true;
        }
        case kTypeTenThousandths:
            if (!ParseScaled(text, false, 4, 1, 4, 0, UINT32_MAX, &v)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(v);
            return true;
        case kTypeSignedTenths:
            if (!ParseScaled(text, true, 1, 0, 1, INT32_MIN, INT32_MAX, &v)) return false;
            As<int32_t>(value) = static_cast<int32_t>(v);
            return true;
        case kTypeSignedThousandths:
            if (!ParseScaled(text, true, 3, 1, 3, INT32_MIN, INT32_MAX, &v)) return false;
            As<int32_t>(value) = static_cast<int32_t>(v);
            return true;
        case kTypeThousandths:
            if (!ParseScaled(text, false, 3, 1, 3, 0, UINT32_MAX, &v)) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(v);
            return true;
        case kTypeTimeOfDay: {
            std::string d = DigitsOf(text);
            if (d.size() != 4 && d.size() != 6) return false;
            int hours = TwoDigits(d, 0), minutes = TwoDigits(d, 2), seconds = 0;
            // Seconds count only for six digits in a field at least six wide: "12:30:15" gives
            // 45015 at width 8 but 45000 at width 5.
            if (d.size() == 6 && width >= 6) seconds = TwoDigits(d, 4);
            if (hours > 23 || minutes > 59 || seconds > 59) return false;
            As<uint32_t>(value) = static_cast<uint32_t>(hours * 3600 + minutes * 60 + seconds);
            return true;
        }
        case kTypeNothing:
        case kTypeNothingToo:
            return true;
        case kTypeDashedDigits:
        case kTypeDigitText:
        case kTypeDialString: {
            const char* allowed = type == kTypeDashedDigits ? "-"
                                  : type == kTypeDialString ? "#*-"
                                                            : "";
            if (!OnlyCharacters(text, allowed)) return false;
            CopyText(value, text, width);
            return true;
        }
        case kTypeNumberList: {
            NumberList list{};
            const char* p = text;
            while (*p != '\0') {
                // Anything but a digit separates numbers, so "3,12" and "3 12" read alike and
                // "NONE" reads back as an empty list.
                if (!std::isdigit(static_cast<unsigned char>(*p))) {
                    ++p;
                    continue;
                }
                long long n = 0;
                while (std::isdigit(static_cast<unsigned char>(*p))) {
                    if (n < kNumberCap) n = n * 10 + (*p - '0');
                    ++p;
                }
                // Numbers are 16-bit; a larger one is taken as the largest.
                if (list.count < 8)
                    list.numbers[list.count++] = n > 65535 ? 65535 : static_cast<uint16_t>(n);
            }
            // The list is built apart and stored whole, so old entries beyond the new count become
            // 0. Numbers after the eighth are parsed but dropped.
            As<NumberList>(value) = list;
            return true;
        }
        default:
            return false;
    }
}

// A "-" stands last wherever it is meant literally, because between two characters it would form a
// range; " -~" spans space to tilde.
const char* AcceptedCharacters(int type) {
    switch (type) {
        case kTypeText:
            return " -~";
        case kTypeUnsigned16:
        case kTypeUnsigned:
        case kTypeUnsignedLong:
        case kTypeDigitText:
            return "0-9";
        case kTypeSigned16:
        case kTypeSigned:
        case kTypeSignedLong:
            return "0-9+-";
        case kTypeHundredths:
        case kTypeTenths:
        case kTypeTenThousandths:
        case kTypeThousandths:
            return "0-9.";
        case kTypeSignedHundredths:
        case kTypeSignedTenths:
        case kTypeSignedThousandths:
            return "0-9+.-";
        case kTypePhone:
        case kTypeIdentity:
        case kTypeNineDigits:
        case kTypeSevenDigits:
            return " 0-9()-";
        case kTypeDate:
            return "0-9/";
        case kTypePostalCode:
            return "0-9-";
        case kTypeState:
            return "A-Z";
        case kTypeTimeOfDay:
            return "0-9:";
        case kTypeNumberList:
            return "0-9, ";
        // Choice fields and the types that store nothing end up here with the unknown codes;
        // AcceptField handles choices before asking and treats null as fatal.
        default:
            return nullptr;
    }
}

}  // namespace console
