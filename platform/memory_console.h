// An in-memory console device for tests: the cells as a terminal would show them, counters of
// what was sent, and a scripted keyboard.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>

#include "platform/console_device.h"

namespace platform {

class MemoryConsole : public ConsoleDevice {
  public:
    MemoryConsole();

    bool Open() override;
    void Close() override;
    void Put(int row, int col, const unsigned char* text, int length, int style) override;
    void ClearFrom(int row, int col) override;
    void SetCursor(int row, int col) override;
    void SetCursorVisible(bool visible) override;
    void Bell() override { ++bells_; }
    void Invalidate() override { ++invalidations_; }
    void Flush() override { ++flushes_; }
    // Takes the next scripted byte; kInputClosed when a blocking read finds the script empty.
    int ReadByte(int timeoutMs) override;

    // Keyboard script.
    void Type(const std::string& text);                // plain bytes
    void TypeBytes(std::initializer_list<int> bytes);  // any bytes, prefixes included
    void TypeExtended(uint8_t code);                   // 0xE0 prefix, then the code
    size_t PendingKeys() const { return keys_.size(); }

    // What the screen shows (0-based).
    unsigned char CharAt(int row, int col) const;
    int StyleAt(int row, int col) const;
    std::string Text(int row, int col, int length) const;

    bool isOpen() const { return open_; }
    int cursorRow() const { return cursorRow_; }
    int cursorCol() const { return cursorCol_; }
    bool cursorVisible() const { return cursorVisible_; }

    // Counters since the last ResetCounters.
    int puts() const { return puts_; }
    int cellsWritten() const { return cellsWritten_; }
    int clears() const { return clears_; }
    int bells() const { return bells_; }
    int invalidations() const { return invalidations_; }
    int flushes() const { return flushes_; }
    void ResetCounters();

  private:
    unsigned char chars_[kConsoleRows * kConsoleCols];
    uint8_t styles_[kConsoleRows * kConsoleCols];
    std::deque<int> keys_;
    bool open_ = false;
    int cursorRow_ = 0, cursorCol_ = 0;
    bool cursorVisible_ = true;
    int puts_ = 0, cellsWritten_ = 0, clears_ = 0, bells_ = 0, invalidations_ = 0, flushes_ = 0;
};

}  // namespace platform
