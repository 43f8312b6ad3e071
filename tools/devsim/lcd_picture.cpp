/*
 * Draws a fixed test pattern into packed registers, clearing them first because pixels are merely
 * ORed in.
 */
#include "tools/devsim/lcd_picture.h"

namespace devsim {

namespace {
int ByteIndex(int x, int y) {
    return (x / 8) * kLcdHeight + y;
}
}  // namespace

bool LcdTestPixel(int x, int y) {
    bool frame = x == 0 || y == 0 || x == kLcdWidth - 1 || y == kLcdHeight - 1;
    bool diagonal = x == y / 2;
    bool block = x >= kLcdWidth - 16 && y < 16;
    return frame || diagonal || block;
}

void DrawLcdTestPicture(uint16_t* registers) {
    for (int i = 0; i < kLcdRegisters; ++i)
        registers[i] = 0;
    for (int y = 0; y < kLcdHeight; ++y) {
        for (int x = 0; x < kLcdWidth; ++x) {
            if (!LcdTestPixel(x, y)) continue;
            int byte = ByteIndex(x, y);
            // Pixel x 9, y 3 is in byte 131, an odd one, so the shift is 6: bit 6 of register 65.
            int shift = (byte % 2 == 0 ? 8 : 0) + (7 - x % 8);
            registers[byte / 2] = static_cast<uint16_t>(registers[byte / 2] | (1u << shift));
        }
    }
}

}  // namespace devsim
