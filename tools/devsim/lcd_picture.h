// The LCD test picture: 64 x 128 pixels, one bit each, as the 512 registers a device returns
// from its picture file. Byte c * 128 + y holds pixels 8c..8c+7 of row y (row 0 at the top),
// the leftmost pixel in the most significant bit; register k holds bytes 2k (high) and 2k + 1.
#pragma once
#include <cstdint>

namespace devsim {

constexpr int kLcdWidth = 64;
constexpr int kLcdHeight = 128;
constexpr int kLcdRegisters = kLcdWidth * kLcdHeight / 16;

// The picture: a frame round the edge, a diagonal from the top left to the bottom right, and a
// solid 16 x 16 block in the top right corner, so that orientation and byte order both show.
bool LcdTestPixel(int x, int y);
// Fills kLcdRegisters words with the picture in the device's layout.
void DrawLcdTestPicture(uint16_t* registers);

}  // namespace devsim
