// The console screen: a shadow copy of every cell (25 rows of 132 columns, of which the
// terminal shows the first 80), differential printing, and whole-screen save and restore.
// Public coordinates are 1-based and clamped into the screen; the cursor primitives are 0-based.
#pragma once
#include <cstdint>

#include "platform/printf_check.h"

namespace platform {
class ConsoleDevice;
}

namespace console {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 132;
constexpr int kVisibleCols = 80;

// Style codes: bit 0 inverse, bit 1 bright, bit 2 alert.
constexpr int kStyleNormal = 0;   // white on blue
constexpr int kStyleInverse = 1;  // blue on white
constexpr int kStyleBright = 2;   // yellow on blue
constexpr int kStyleAlert = 4;    // bright red on blue

// Print flags; the low three bits are the style.
constexpr uint32_t kPrintStyleMask = 0x0007;
constexpr uint32_t kPrintCentre = 0x0020;  // wins over kPrintRight
constexpr uint32_t kPrintRight = 0x0040;
constexpr uint32_t kPrintUpper = 0x1000;
constexpr uint32_t kPrintBell = 0x2000;

// Takes over the screen and keyboard; called once before anything else. With no device the
// process's terminal is used. Returns 0 when that terminal cannot be driven: the kit then draws
// nowhere and has no keyboard (a blocking key read ends the process with status 1), so callers
// should give up.
int ScreenOpen(platform::ConsoleDevice* device = nullptr);
// Gives the terminal back as it was and frees every window and hot key still listed.
void ScreenClose();
// Ctrl-C as the key 3 instead of the interrupt signal (for programs that read raw keys).
void SetCtrlCAsKey(bool asKey);

// Cursor and style primitives (0-based); the shadow is not touched.
void ShowCursor();
void HideCursor();
void GotoRowCol(int row, int column);
void SetStyle(int style);
void ResetStyle();
// Writes at the recorded position in the current style and advances the recorded column,
// wrapping to the next row at column 80.
void WriteRun(const char* text, int length);
// Blanks the console from the recorded position to the end of the screen.
void ClearToEnd();

// Prints text in a field of width cells (0: the text's length) at (row, column), padded with
// fill; only cells that differ from the shadow are written.
void PrintAt(const char* text, int row, int column, int width, int fill, uint32_t flags);
// As PrintAt, the text formatted printf-style into 136 bytes (cut when longer).
void PrintAtFormat(const char* format, int row, int column, int width, int fill, uint32_t flags,
                   ...) PLATFORM_PRINTF_FORMAT(1, 7);
// Blanks the screen and the shadow from (row, column) to the end.
void ClearFrom(int row, int column);
// Repaints the whole console from the shadow.
void RedrawScreen();
void Beep();

void SaveScreen();
void RestoreScreen();
// Something wrote to the terminal behind the kit's back: the next output repaints everything.
void MarkScreenDirty();

// Output collects in the device and reaches the terminal, as one update, whenever the kit
// reads or polls the keyboard; FlushScreen sends it at once (before a long wait without
// key polls, for instance).
void FlushScreen();

// The shadow cell at (row, column), 1-based and clamped.
unsigned char ShadowChar(int row, int column);
int ShadowStyle(int row, int column);

}  // namespace console
