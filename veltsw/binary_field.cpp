/*
 * Edits a private copy of a 16-bit value in a loop that redraws the text, places the cursor and
 * takes one key. The caller's value is written only when a key of ends finishes the edit.
 */
#include "veltsw/binary_field.h"

#include <cstring>

#include "console/console.h"
#include "veltsw/viewer.h"

namespace veltsw {

namespace {

constexpr int kBits = 16;

// The cell of bit position pos (0 the most significant) within the text: a space after every
// group of four.
int CellOf(int pos) {
    // Position 4 gives cell 5, and position 15 gives cell 18, the last of the 19 printed.
    return pos + pos / 4;
}

}  // namespace

int EditBinaryField(uint16_t* value, int row, int column, const char* ends) {
    uint16_t v = *value;
    int pos = 0;
    for (;;) {
        console::PrintAt(BinaryText(v).c_str(), row, column, 19, ' ', console::kStyleInverse);
        console::GotoRowCol(row - 1, column - 1 + CellOf(pos));
        console::ShowCursor();
        const int key = console::GetKey();
        if (key == '0' || key == '1') {
            const uint16_t mask = static_cast<uint16_t>(1u << (kBits - 1 - pos));
            v = static_cast<uint16_t>(key == '1' ? (v | mask) : (v & ~mask));
            // On the last bit the cursor stays, so further digits overwrite that bit.
            if (pos < kBits - 1) ++pos;
        } else if (key == console::KEY_LEFT) {
            if (pos > 0) --pos;
        } else if (key == console::KEY_RIGHT) {
            if (pos < kBits - 1) ++pos;
        } else if (key == console::KEY_HOME) {
            pos = 0;
        } else if (key == console::KEY_END) {
            pos = kBits - 1;
        } else if (key != 0 && std::strchr(ends, key) != nullptr) {
            // Key 0 is ruled out beforehand because strchr would match it to the terminator of
            // ends.
            console::HideCursor();
            console::ResetStyle();
            *value = v;
            return key;
        } else {
            console::Beep();
        }
    }
}

}  // namespace veltsw
