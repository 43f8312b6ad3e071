/*
 * Builds two kinds of file content in memory: the CSV line of one register, and a complete bitmap
 * file from 512 registers of display data. Both write into a caller's buffer of a size set in the
 * header, and opening and writing the file is the caller's part. Put16 and Put32 store numbers low
 * byte first, as the bitmap format requires, whatever the machine's own byte order.
 */
#include "desktop/ui/register_dump.h"

#include <cstdio>

#include "desktop/ui/register_cells.h"

namespace tsltool {
namespace {

void Put16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr int kLcdWidthBytes = 8;
constexpr int kLcdHeight = 128;
// 14 bytes of file header, 40 of picture header and two colours of 4 bytes.
constexpr size_t kBitmapHeaderSize = 62;

}  // namespace

size_t FormatCsvLine(char* out, int32_t kind, int32_t address, uint16_t value,
                     const bool hidden[5]) {
    int n;
    // Coil lines take no notice of the hidden columns.
    if (IsCoilKind(kind)) {
        n = std::snprintf(out, kCsvLineSize, "%i,%i\n", address, value != 0 ? 1 : 0);
        return static_cast<size_t>(n);
    }
    n = std::snprintf(out, kCsvLineSize, "%i,", address);
    if (!hidden[kColumnHex])
        n += std::snprintf(out + n, kCsvLineSize - n, "%x,", static_cast<unsigned>(value));
    if (!hidden[kColumnValue])
        n += std::snprintf(out + n, kCsvLineSize - n, "%i,", static_cast<int>(value));
    if (!hidden[kColumnSigned])
        n += std::snprintf(out + n, kCsvLineSize - n, "%i,",
                           static_cast<int>(static_cast<int16_t>(value)));
    if (!hidden[kColumnBinary]) {
        char digits[kCellBufferSize];
        // Coils have returned above, so a word kind is passed; the index plays no part in the
        // binary column.
        EditTextOf(digits, sizeof digits, kColumnBinary, 3, 0, value);
        n += std::snprintf(out + n, kCsvLineSize - n, "%s", digits);
    }
    // With the binary column hidden the line ends in a comma: address 7 with 255 in hex alone
    // gives "7,ff,".
    n += std::snprintf(out + n, kCsvLineSize - n, "\n");
    return static_cast<size_t>(n);
}

void BuildLcdBitmap(const uint16_t* registers, LcdBitmap* out) {
    uint8_t* b = out->data();
    b[0] = 0x42;
    b[1] = 0x4D;
    Put32(b + 2, kLcdBitmapSize);
    Put16(b + 6, 0);
    Put16(b + 8, 0);
    Put32(b + 10, kBitmapHeaderSize);
    Put32(b + 14, 40);
    Put32(b + 18, 64);
    Put32(b + 22, kLcdHeight);
    Put16(b + 26, 1);
    Put16(b + 28, 1);
    Put32(b + 30, 0);
    Put32(b + 34, 1024);
    Put32(b + 38, 0);
    Put32(b + 42, 0);
    Put32(b + 46, 0);
    Put32(b + 50, 0);
    // Colour 0 white, colour 1 black.
    Put32(b + 54, 0x00FFFFFF);
    Put32(b + 58, 0);
    uint8_t* pixels = b + kBitmapHeaderSize;
    for (int y = kLcdHeight - 1; y >= 0; --y) {
        for (int c = 0; c < kLcdWidthBytes; ++c) {
            // The registers run down one byte column after another: column 1, row 0 is byte 128,
            // the high half of register 64.
            const int byte = c * kLcdHeight + y;
            const uint16_t word = registers[byte / 2];
            *pixels++ = static_cast<uint8_t>(byte % 2 == 0 ? word >> 8 : word);
        }
    }
}

}  // namespace tsltool
