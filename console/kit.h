// The kit's process-wide state, shared by its source files (not part of the interface).
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/window.h"
#include "platform/console_device.h"

namespace console {

struct Window {
    int top = 0, left = 0, bottom = 0, right = 0;  // 0-based: the frame and a wide title
    std::vector<unsigned char> saved;              // characters, then styles
};

struct HotKey {
    int key = 0;
    HotKeyHandler handler = nullptr;
    bool active = false;
    unsigned serial = 0;  // finds the entry again after its handler ran
};

namespace detail {

constexpr int kCells = kScreenRows * kScreenCols;
constexpr int kKeyQueueSize = 100;

struct Kit {
    platform::ConsoleDevice* device = nullptr;
    std::unique_ptr<platform::ConsoleDevice> owned;
    bool open = false;

    int row = 0, col = 0;  // recorded cursor, 0-based
    bool cursorVisible = false;
    int style = 0;

    unsigned char chars[kCells];
    uint8_t styles[kCells];
    unsigned char snapChars[kCells];
    uint8_t snapStyles[kCells];
    bool dirty = false;

    std::list<Window*> windows;

    unsigned char queue[kKeyQueueSize];
    int queueCount = 0, queueRead = 0, queueWrite = 0;

    std::list<HotKey*> hotKeys;
    unsigned nextHotKeySerial = 1;

    bool insertMode = true;
    void (*keyObserver)() = nullptr;
    bool errorBoxEscape = true;
};

Kit& K();

inline int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline int ClampRow(int row1) {
    return Clamp(row1, 1, kScreenRows) - 1;
}
inline int ClampCol(int col1) {
    return Clamp(col1, 1, kScreenCols) - 1;
}

// Prints cells (0-based position, already filled out) differentially against the shadow.
void PrintCells(const unsigned char* cells, int length, int row, int col, int style);
// Takes the next key from the queue or ReadKey, without the hot-key look-up.
int NextRawKey(int poll);
// Runs the first idle hot-key handler for the key; true when one ran.
bool RunHotKey(int key, int position);

}  // namespace detail
}  // namespace console
