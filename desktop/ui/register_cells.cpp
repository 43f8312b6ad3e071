/*
 * Turns a 16-bit value into the text of a table cell or an edit, and turns typed text back into a
 * value. The column picks the notation; the kind decides whether the value is a bit or a word and
 * whether addresses count from 0 or 1. EditRangeError has to accept a typed text before
 * ParseEditValue converts it, because the parser cuts to 16 bits and reports nothing. The
 * functions keep no state between calls.
 */
#include "desktop/ui/register_cells.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tsltool {
namespace {

constexpr int32_t kKindFileRecords = 4;

const char* const kAddressHeadings[] = {" 0x COIL     ", " 1x COIL     ", " 3x REGISTER ",
                                        " 4x REGISTER ", " 6x REGISTER "};
// Each heading fills its column's whole width in kColumnWidths; the heading line is built by
// appending them, so another length would shift the ones after it.
const char* const kHeadings[kEditorColumns] = {nullptr, "  HEX ", "    VALUE ", " SIGNED ",
                                               "              BINARY "};

// Binary digits without leading zeros ("0" for zero).
void BinaryDigits(char* out, size_t size, uint16_t value) {
    char digits[17];
    int n = 0;
    for (int bit = 15; bit >= 0; --bit) {
        const bool set = (value >> bit) & 1;
        // Once a 1 is out, n > 0 lets the zeros after it through, and bit 0 is written regardless:
        // 5 gives "101" and 0 gives "0".
        if (set || n > 0 || bit == 0) digits[n++] = set ? '1' : '0';
    }
    digits[n] = '\0';
    std::snprintf(out, size, "%s", digits);
}

}  // namespace

bool IsCoilKind(int32_t kind) {
    return kind == 0 || kind == 1;
}

int ColumnsOfKind(int32_t kind) {
    return IsCoilKind(kind) ? 2 : kEditorColumns;
}

const char* ColumnHeading(int column, int32_t kind) {
    if (column != kColumnAddress) return kHeadings[column];
    // A kind outside 0 to 4 gets the 4x heading.
    return kind >= 0 && kind <= kKindFileRecords ? kAddressHeadings[kind] : kAddressHeadings[3];
}

int32_t ShownAddress(int32_t kind, int32_t index) {
    return kind == kKindFileRecords ? index : index + 1;
}

void FormatCell(char* out, size_t size, int column, int32_t kind, int32_t index, uint16_t value,
                bool fresh) {
    const uint16_t shown = IsCoilKind(kind) ? (value != 0 ? 1 : 0) : value;
    if (column != kColumnAddress && !fresh) {
        // The dashes leave a space on either side, so the hex column, 6 wide, shows four of them.
        const int width = kColumnWidths[column];
        std::snprintf(out, size, " %.*s ", width - 2, "-------------------");
        return;
    }
    switch (column) {
        case kColumnAddress:
            std::snprintf(out, size, "%9i ", ShownAddress(kind, index));
            break;
        case kColumnHex:
            std::snprintf(out, size, "%5x ", static_cast<unsigned>(shown));
            break;
        case kColumnValue:
            std::snprintf(out, size, "%9i ", static_cast<int>(shown));
            break;
        case kColumnSigned:
            std::snprintf(out, size, "%7i ", static_cast<int>(static_cast<int16_t>(shown)));
            break;
        case kColumnBinary: {
            char text[] = " ----_----_----_---- ";
            // j / 4 steps over the underscores: bit 11 is j = 4 and lands at index 4 + 1 + 1 = 6,
            // just after the first one.
            for (int j = 0; j < 16; ++j)
                text[j + j / 4 + 1] = (shown >> (15 - j)) & 1 ? '1' : '0';
            std::snprintf(out, size, "%s", text);
            break;
        }
        default:
            if (size > 0) out[0] = '\0';
    }
}

// Gives the value FormatCell shows, without padding or leading zeros, so that the user can go on
// typing in it: 0x00FF starts as "FF".
void EditTextOf(char* out, size_t size, int column, int32_t kind, int32_t index, uint16_t value) {
    const uint16_t shown = IsCoilKind(kind) ? (value != 0 ? 1 : 0) : value;
    switch (column) {
        case kColumnAddress:
            std::snprintf(out, size, "%i", ShownAddress(kind, index));
            break;
        case kColumnHex:
            std::snprintf(out, size, "%X", static_cast<unsigned>(shown));
            break;
        case kColumnValue:
            std::snprintf(out, size, "%u", static_cast<unsigned>(shown));
            break;
        case kColumnSigned:
            std::snprintf(out, size, "%i", static_cast<int>(static_cast<int16_t>(shown)));
            break;
        case kColumnBinary:
            BinaryDigits(out, size, shown);
            break;
        default:
            if (size > 0) out[0] = '\0';
    }
}

uint16_t ParseEditValue(int column, int32_t kind, const char* text) {
    long long number = 0;
    switch (column) {
        case kColumnHex:
            number = static_cast<long long>(std::strtoull(text, nullptr, 16));
            break;
        case kColumnValue:
        case kColumnSigned:
            number = std::strtoll(text, nullptr, 10);
            break;
        case kColumnBinary:
            number = static_cast<long long>(std::strtoull(text, nullptr, 2));
            break;
        default:
            return 0;
    }
    // The whole number is tested before any cut, so 65536 sets a coil although its low 16 bits are
    // 0.
    if (IsCoilKind(kind)) return number != 0 ? 1 : 0;
    // The low 16 bits, as the register would hold them ("-1" gives 0xFFFF).
    return static_cast<uint16_t>(static_cast<unsigned long long>(number) & 0xFFFF);
}

const char* ColumnRangeText(int column) {
    switch (column) {
        case kColumnHex:
            return "HEX takes at most four hex digits (0 to FFFF)";
        case kColumnValue:
            return "VALUE takes a number from 0 to 65535";
        case kColumnSigned:
            return "SIGNED takes a number from -32768 to 32767";
        case kColumnBinary:
            return "BINARY takes the digits 0 and 1, at most 16 of them";
        default:
            return "";
    }
}

const char* EditRangeError(int column, const char* text) {
    const size_t length = std::strlen(text);
    switch (column) {
        // ParseEditValue would stop at a foreign character and keep what came before it, so "1G"
        // is refused here instead of being written as 1. An empty text passes and is read as 0.
        case kColumnHex:
            for (size_t i = 0; i < length; ++i)
                if (!std::isxdigit(static_cast<unsigned char>(text[i])))
                    return ColumnRangeText(column);
            return length <= 4 ? nullptr : ColumnRangeText(column);
        case kColumnValue:
        case kColumnSigned: {
            // The typed text is digits (and a leading minus in SIGNED): at most 8 characters.
            const long long n = std::strtoll(text, nullptr, 10);
            // -1 is refused in VALUE and accepted in SIGNED, where it is stored as 0xFFFF.
            const bool inRange =
                column == kColumnValue ? n >= 0 && n <= 65535 : n >= -32768 && n <= 32767;
            return inRange ? nullptr : ColumnRangeText(column);
        }
        case kColumnBinary:
            for (size_t i = 0; i < length; ++i)
                if (text[i] != '0' && text[i] != '1') return ColumnRangeText(column);
            return length <= 16 ? nullptr : ColumnRangeText(column);
        default:
            return nullptr;
    }
}

int32_t GoToIndex(int32_t kind, const char* text) {
    const long long n = std::strtoll(text, nullptr, 10);
    const long long index = kind == kKindFileRecords ? n : n - 1;
    // Adding 65536 and taking the remainder again folds negative results: address 0 is index -1
    // and reaches 65535, while 65537 reaches 0.
    return static_cast<int32_t>(((index % 65536) + 65536) % 65536);
}

}  // namespace tsltool
