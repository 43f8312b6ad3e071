// The screen and keyboard under the console text kit: an 80 x 25 grid of cells, each a code
// page 437 byte and a style code 0..7, plus a cursor and a keyboard that reports keys as a PC
// console does. The terminal (ncursesw) and an in-memory device for tests implement it.
#pragma once
#include <memory>

namespace platform {

constexpr int kConsoleRows = 25;
constexpr int kConsoleCols = 80;

// Returned by ReadByte when nothing arrived within the timeout.
constexpr int kNoKey = -1;
// Returned by ReadByte when the keyboard is gone for good (terminal hung up, script ended).
constexpr int kInputClosed = -2;

class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;

    // Takes over the screen and keyboard, remembering what it needs to give them back.
    virtual bool Open() = 0;
    // Gives the screen and keyboard back as they were before Open. Safe to call twice.
    virtual void Close() = 0;

    // Writes cells in one style; row and column 0-based. Cells outside 80 x 25 are dropped.
    virtual void Put(int row, int col, const unsigned char* text, int length, int style) = 0;
    // Blanks (space, style 0) every cell from (row, col) to the end of the screen.
    virtual void ClearFrom(int row, int col) = 0;
    virtual void SetCursor(int row, int col) = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    virtual void Bell() = 0;
    // The real screen may no longer match what was written (something wrote behind our back):
    // the next Flush sends every cell again.
    virtual void Invalidate() = 0;
    // Sends what changed since the last Flush.
    virtual void Flush() = 0;

    // Next keyboard byte: a plain byte, or a prefix 0x00 or 0xE0 followed by an extended key
    // code of the PC keyboard (0x3B F1, 0x48 Up, 0x52 Insert, 0x75 Ctrl-End, ...). A negative
    // timeout waits until a key arrives. Returns kNoKey or kInputClosed when there is no byte.
    virtual int ReadByte(int timeoutMs) = 0;

    // Whether Ctrl-C reaches the program as the byte 3 (a key like any other) instead of
    // raising the interrupt signal. Off by default; may be set before or after Open.
    virtual void SetCtrlCAsKey(bool asKey) { (void)asKey; }
};

// The process's terminal through ncursesw. Open fails when standard input or output is not a
// terminal that ncurses can drive.
std::unique_ptr<ConsoleDevice> MakeTerminalConsole();

}  // namespace platform
