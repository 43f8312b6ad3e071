// Code page 437, the character set of the console kit's cells, as Unicode code points.
#pragma once
#include <cstdint>

namespace platform {

// Code point that shows the byte: ASCII as itself, NUL as a space, the other control bytes and
// 0x7F as their PC glyphs, 0x80..0xFF as the PC's accented letters, box drawing and symbols.
char32_t Cp437ToUnicode(uint8_t byte);

}  // namespace platform
