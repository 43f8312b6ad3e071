/*
 * Paints the viewer's screen from the shared state and options, changing neither. The row drawing
 * relies on ReadViewRegisters having filled the read values, and the status drawing on statusRows
 * having been set for the current view. Highlights come from the cursor, the column mode and the
 * block bounds. KeyWaiting lets the refresh loop stop between rows, so that a keystroke need not
 * wait for the whole table.
 */
#include "kestrl/viewer_table.h"

#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "kestrl/viewer_state.h"
#include "kestrl/wide_column.h"

namespace kestrl {

namespace {

constexpr int kStyleMark = 2;

int Style(bool marked) {
    return marked ? kStyleMark : 0;
}

// Shared by normal and error rows, so the numbers follow a scroll even when the read fails. Only
// the cursor row is marked here, as a block covers values and not register numbers.
void DrawRegisterNumber(int row) {
    const ViewerOptions& o = Options();
    const ViewerState& v = Viewer();
    const int reg = v.first + (row - kFirstRow);
    const int style = Style(row == v.cursorRow && v.columnMode == 1);
    if (o.hexNumbers)
        console::PrintAtFormat(" %04X ", row, 1, 8, ' ', style, reg);
    else
        console::PrintAtFormat("%6d", row, 1, 8, ' ', style, reg);
}

}  // namespace

void DrawHeader() {
    const ViewerOptions& o = Options();
    // Without min/max the header ends where the %c would stand.
    const char* format = o.suppressStatus
                             ? "REGSTR  HEX   UNSIGN  SIGNED       %c      MIN       MAX   "
                             : "REGSTR  HEX   UNSIGN  SIGNED  STAT %c      MIN       MAX   ";
    char header[80];
    std::snprintf(header, sizeof header, format, o.minMax ? ' ' : '\0');
    console::PrintAt(header, 4, 1, 0, ' ', 1);
    if (WideColumnShown(o)) DrawWideHeader();
}

// Takes up the screen from column 40, where DrawRow puts the minimum and maximum, so
// RegisterViewer calls it only when neither those nor the wide column are shown.
void DrawHelp() {
    static const struct {
        int row;
        const char* text;
    } kLines[] = {
        {6, "   Sy/Max Register Viewer"},
        {8, "Up and Down arrows to select register,"},
        {9, "Page Up and Page Down to change by 10,"},
        {10, "Left and Right arrows to select mode,"},
        {11, "0..9, A..F to enter new value,"},
        {12, "Up/Down Arrow to build block write,"},
        {13, "Enter to update without moving,"},
        {14, "F10 to acknowledge error,"},
        {16, "Escape to exit."},
    };
    for (const auto& line : kLines)
        console::PrintAt(line.text, line.row, 40, 0, ' ', 0);
}

void DrawRow(int row) {
    const ViewerOptions& o = Options();
    const ViewerState& v = Viewer();
    const int index = row - kFirstRow;
    const uint16_t value = v.readValues[index];
    // Outside block mode the block is just the cursor row, so this one test marks either the
    // cursor's value or the whole block.
    const bool block = InBlock(v, row);
    DrawRegisterNumber(row);
    console::PrintAtFormat("%04X", row, 9, 6, ' ', Style(block && v.columnMode == 2), value);
    char both[32];
    std::snprintf(both, sizeof both, "%6u  %6d", value, static_cast<int16_t>(value));
    // Cuts the text after the unsigned part and its two spaces: 0xFFFE leaves "65534"
    // right-aligned in six places plus two blanks, filling the 8-wide field. The signed value is
    // printed separately to get its own style.
    both[8] = '\0';
    console::PrintAt(both, row, 15, 8, ' ', Style(block && v.columnMode == 3));
    console::PrintAtFormat("%6d", row, 23, 8, ' ', Style(block && v.columnMode == 4),
                           static_cast<int16_t>(value));
    if (o.minMax) {
        // The mask keeps the index inside the 65536-entry tables; 65536 itself would wrap to entry
        // 0.
        const unsigned reg = static_cast<unsigned>(v.first + index) & 0xFFFF;
        console::PrintAtFormat("%6d", row, 40, 8, ' ', 0, v.minimum[reg]);
        console::PrintAtFormat("%6d", row, 50, 8, ' ', 0, v.maximum[reg]);
    }
    if (WideColumnShown(o)) DrawWideValue(row);
}

void DrawErrorRows() {
    const ViewerState& v = Viewer();
    for (int row = kFirstRow; row <= LastRow(v); ++row) {
        DrawRegisterNumber(row);
        // Twenty columns from 9 reach column 28, wiping the old hex, unsigned and signed digits so
        // that no stale value stays beside the error.
        console::PrintAt("ERROR", row, 9, 20, ' ', Style(InBlock(v, row)));
        if (WideColumnShown(Options())) BlankWideValue(row);
    }
}

// Rows without a status word (beyond register 65535) stay blank.
void DrawStatusWords() {
    const ViewerState& v = Viewer();
    for (int i = 0; i < v.rows; ++i) {
        if (i < v.statusRows)
            console::PrintAtFormat("%04X", kFirstRow + i, 31, 4, ' ', 0, v.statusValues[i]);
        else
            console::PrintAt("", kFirstRow + i, 31, 4, ' ', 0);
    }
}

void DrawFailedStatus() {
    const ViewerState& v = Viewer();
    // Dashes mark status words that exist but could not be read; rows past register 65535 stay
    // blank.
    for (int row = kFirstRow; row <= LastRow(v); ++row)
        console::PrintAt(row - kFirstRow < v.statusRows ? "----" : "", row, 31, 4, ' ',
                         Style(row == v.cursorRow));
}

bool KeyWaiting() {
    // A set flag means that a key is already queued, and polling again could reorder the queue.
    if (Options().abortFlag) return true;
    int key = console::PollKey();
    if (key == 0) return false;
    // The abort flag is left alone here; PaceCycle sets it when it finds the key still waiting.
    console::PushKey(key);
    return true;
}

}  // namespace kestrl
