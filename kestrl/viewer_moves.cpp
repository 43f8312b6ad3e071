/*
 * Turns a navigation key into a new first register, cursor row, column or block. ApplyMove lets
 * Down and Up step freely, even past the range, and then has KeepInRange pull the view back. In
 * block mode the arrows stay on screen and grow the block instead of scrolling, since block values
 * are tied to screen rows.
 */
#include "kestrl/viewer_moves.h"

#include <cstring>

#include "console/keyboard.h"

namespace kestrl {

namespace {

void Down(ViewerState* v) {
    if (v->blockMode) {
        if (v->cursorRow < LastRow(*v)) ++v->cursorRow;
        // The block grows only when the cursor passes its end; moving back inside keeps the values
        // already typed. A joining row starts from the last read, or without a value if that read
        // failed.
        if (v->cursorRow > v->blockEnd) {
            v->blockEnd = v->cursorRow;
            v->blockValues[v->blockEnd - v->blockStart] =
                static_cast<int16_t>(v->readValues[v->cursorRow - kFirstRow]);
            v->blockHasValue[v->blockEnd - v->blockStart] = v->readValid;
        }
        return;
    }
    if (++v->cursorRow <= LastRow(*v)) return;
    // Past the last row: scroll so that the next register shows with some context below.
    if (v->rows > 3) {
        // With 20 rows the cursor leaves index 19; after the scroll, index 17 plus 3 is register
        // offset 20, exactly the next one.
        v->first += 3;
        v->cursorRow = LastRow(*v) - 2;
    } else {
        v->first += 1;
        v->cursorRow = LastRow(*v);
    }
}

void Up(ViewerState* v, const ViewerOptions& o) {
    if (v->blockMode) {
        if (v->cursorRow > kFirstRow) --v->cursorRow;
        if (v->cursorRow < v->blockStart) {
            v->blockStart = v->cursorRow;
            // Index 0 stands for blockStart, which just moved up a row, so both arrays shift by
            // one; otherwise typed values would be written one register too low.
            std::memmove(v->blockValues + 1, v->blockValues,
                         sizeof(int16_t) * static_cast<size_t>(kMaxRows - 1));
            std::memmove(v->blockHasValue + 1, v->blockHasValue,
                         sizeof(bool) * static_cast<size_t>(kMaxRows - 1));
            v->blockValues[0] = static_cast<int16_t>(v->readValues[v->cursorRow - kFirstRow]);
            v->blockHasValue[0] = v->readValid;
        }
    } else if (--v->cursorRow < kFirstRow) {
        if (v->rows > 3) {
            v->first -= 3;
            v->cursorRow = kFirstRow + 2;
        } else {
            v->first -= 1;
            v->cursorRow = kFirstRow;
        }
    }
    if (v->first < MinimumRegister(o)) {
        v->first = MinimumRegister(o);
        v->cursorRow = kFirstRow;
    }
}

}  // namespace

void KeepInRange(ViewerState* v, const ViewerOptions& o) {
    if (v->first < MinimumRegister(o)) v->first = MinimumRegister(o);
    const long highest = static_cast<long>(o.highestRegister);
    // For example, first 8180 with 20 rows and a highest register of 8192 is 7 over: first becomes
    // 8173 and the cursor drops 7 rows to stay on its register.
    const long over = static_cast<long>(v->first) + v->rows - 1 - highest;
    if (over > 0) {
        v->first -= static_cast<int>(over);
        v->cursorRow += static_cast<int>(over);
        if (v->cursorRow > LastRow(*v)) v->cursorRow = LastRow(*v);
        if (v->cursorRow < kFirstRow) v->cursorRow = kFirstRow;
    }
}

void ApplyMove(ViewerState* v, const ViewerOptions& o, int key) {
    switch (key) {
        case console::KEY_DOWN:
            Down(v);
            break;
        case console::KEY_UP:
            Up(v, o);
            break;
        case console::KEY_LEFT:
            if (v->columnMode > 1) --v->columnMode;
            break;
        case console::KEY_RIGHT:
            if (v->columnMode < 4) ++v->columnMode;
            break;
        case console::KEY_HOME:
            v->first = MinimumRegister(o);
            v->cursorRow = kFirstRow;
            break;
        case console::KEY_PGDN:
            // Half a view, rounded up so that a single-row view still moves: 20 rows step by 10, 1
            // row by 1.
            v->first += (v->rows + 1) / 2;
            break;
        case console::KEY_PGUP:
            v->first -= (v->rows + 1) / 2;
            break;
        default:
            break;
    }
    KeepInRange(v, o);
    // Outside a block the next edit must land in entry 0 of the block values, and the row
    // highlight follows these bounds.
    if (!v->blockMode) v->blockStart = v->blockEnd = v->cursorRow;
}

}  // namespace kestrl
