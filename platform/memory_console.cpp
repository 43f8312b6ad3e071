/*
 * Keeps the screen as two flat arrays of characters and styles, row after row, and the keyboard as
 * a queue. Tests fill the queue, let the code under test read and draw through the device
 * interface, then look at cells, cursor and counters. Drawing takes effect at once; flushing is
 * merely counted.
 */
#include "platform/memory_console.h"

#include <cstring>

namespace platform {

MemoryConsole::MemoryConsole() {
    std::memset(chars_, ' ', sizeof chars_);
    std::memset(styles_, 0, sizeof styles_);
}

bool MemoryConsole::Open() {
    open_ = true;
    return true;
}

void MemoryConsole::Close() {
    open_ = false;
}

void MemoryConsole::Put(int row, int col, const unsigned char* text, int length, int style) {
    // Counted even when the whole text falls off the screen; cellsWritten_ counts just the cells
    // stored.
    ++puts_;
    if (row < 0 || row >= kConsoleRows) return;
    for (int i = 0; i < length; ++i) {
        int c = col + i;
        if (c < 0 || c >= kConsoleCols) continue;
        chars_[row * kConsoleCols + c] = text[i];
        styles_[row * kConsoleCols + c] = static_cast<uint8_t>(style & 7);
        ++cellsWritten_;
    }
}

void MemoryConsole::ClearFrom(int row, int col) {
    ++clears_;
    if (row < 0) row = 0, col = 0;
    if (col < 0) col = 0;
    // Column 80 means the start of the next row: (3, 80) begins at cell 320, which is row 4,
    // column 0.
    if (col > kConsoleCols) col = kConsoleCols;
    for (int i = row * kConsoleCols + col; i < kConsoleRows * kConsoleCols; ++i) {
        chars_[i] = ' ';
        styles_[i] = 0;
    }
}

void MemoryConsole::SetCursor(int row, int col) {
    cursorRow_ = row;
    cursorCol_ = col;
}

void MemoryConsole::SetCursorVisible(bool visible) {
    cursorVisible_ = visible;
}

int MemoryConsole::ReadByte(int timeoutMs) {
    // An endless wait on an empty script would never finish, so it reports a closed keyboard
    // instead of hanging.
    if (keys_.empty()) return timeoutMs < 0 ? kInputClosed : kNoKey;
    int b = keys_.front();
    keys_.pop_front();
    return b;
}

void MemoryConsole::Type(const std::string& text) {
    for (unsigned char c : text)
        keys_.push_back(c);
}

void MemoryConsole::TypeBytes(std::initializer_list<int> bytes) {
    for (int b : bytes)
        keys_.push_back(b & 0xFF);
}

void MemoryConsole::TypeExtended(uint8_t code) {
    // One such key takes two ReadByte calls, prefix first.
    keys_.push_back(0xE0);
    keys_.push_back(code);
}

unsigned char MemoryConsole::CharAt(int row, int col) const {
    return chars_[row * kConsoleCols + col];
}

int MemoryConsole::StyleAt(int row, int col) const {
    return styles_[row * kConsoleCols + col];
}

std::string MemoryConsole::Text(int row, int col, int length) const {
    std::string s;
    for (int i = 0; i < length && col + i < kConsoleCols; ++i) {
        s.push_back(static_cast<char>(CharAt(row, col + i)));
    }
    return s;
}

void MemoryConsole::ResetCounters() {
    puts_ = cellsWritten_ = clears_ = bells_ = invalidations_ = flushes_ = 0;
}

}  // namespace platform
