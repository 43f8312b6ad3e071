// The register editor's file outputs: CSV dump lines and the LCD picture as a bitmap file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tsltool {

// One CSV line with its "\n" into `out` (at least kCsvLineSize bytes); returns its length.
// Coil kinds: "address,bit". Other kinds: the address, then for each of the hex, value,
// signed and binary columns not hidden its field; the binary field has no comma after it.
inline constexpr size_t kCsvLineSize = 96;
size_t FormatCsvLine(char* out, int32_t kind, int32_t address, uint16_t value,
                     const bool hidden[5]);

// The LCD picture: 64 x 128 pixels in 512 registers, byte c * 128 + y holding pixels
// 8c..8c+7 of row y, register k holding bytes 2k (high) and 2k + 1.
inline constexpr int kLcdRegisters = 512;
inline constexpr size_t kLcdBitmapSize = 1086;
using LcdBitmap = std::array<uint8_t, kLcdBitmapSize>;
// A 1-bit bitmap file: header, white and black palette, rows bottom-up.
void BuildLcdBitmap(const uint16_t* registers, LcdBitmap* out);

}  // namespace tsltool
