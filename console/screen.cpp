/*
 * Keeps a shadow of each cell's character and style so that the device is sent just what has to
 * change. PrintAt lays out a field in a cell buffer, PrintCells compares it with the shadow, and
 * GotoRowCol, SetStyle and WriteRun pass the changed runs on. The state sits in the one Kit that K
 * returns, and ScreenOpen must come first for output to have an effect. Code that uses WriteRun
 * directly has to keep the shadow in step itself, as RestoreScreen does.
 */
#include "console/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/kit.h"

namespace console {
namespace detail {

Kit& K() {
    static Kit kit;
    return kit;
}

}  // namespace detail

using detail::K;
using detail::Kit;

namespace {

// Stands in when the terminal cannot be driven: draws nowhere and has no keyboard, so a
// blocking key read ends the process instead of waiting forever.
class NullConsole : public platform::ConsoleDevice {
  public:
    bool Open() override { return true; }
    void Close() override {}
    void Put(int, int, const unsigned char*, int, int) override {}
    void ClearFrom(int, int) override {}
    void SetCursor(int, int) override {}
    void SetCursorVisible(bool) override {}
    void Bell() override {}
    void Invalidate() override {}
    void Flush() override {}
    int ReadByte(int timeoutMs) override {
        // A negative timeout means wait without limit; a poll just finds no key, so polling code
        // carries on.
        return timeoutMs < 0 ? platform::kInputClosed : platform::kNoKey;
    }
};

// A process that ends without ScreenClose still gets its terminal back.
void ExitHook() {
    Kit& k = K();
    if (!k.open) return;
    k.device->SetCursorVisible(true);
    k.device->Flush();
    k.device->Close();
}

// A space in another style is not blank: it shows as a coloured cell and has to be written.
bool Blank(const Kit& k, int i) {
    return k.chars[i] == ' ' && k.styles[i] == 0;
}

}  // namespace

int ScreenOpen(platform::ConsoleDevice* device) {
    Kit& k = K();
    if (k.open) return 1;
    int ok = 1;
    if (device != nullptr) {
        // A device passed in is borrowed: ScreenClose closes it but does not delete it, so it must
        // live until then, or until exit when the screen is left open.
        k.device = device;
    } else {
        k.owned = platform::MakeTerminalConsole();
        k.device = k.owned.get();
    }
    if (!k.device->Open()) {
        k.owned = std::make_unique<NullConsole>();
        k.device = k.owned.get();
        k.device->Open();
        ok = 0;
    }
    // Shadow and snapshot start as blanks in style 0, which agrees with the cleared screen that
    // ClearToEnd produces below.
    std::memset(k.chars, ' ', sizeof k.chars);
    std::memset(k.styles, 0, sizeof k.styles);
    std::memset(k.snapChars, ' ', sizeof k.snapChars);
    std::memset(k.snapStyles, 0, sizeof k.snapStyles);
    k.dirty = false;
    k.windows.clear();
    k.hotKeys.clear();
    k.queueCount = k.queueRead = k.queueWrite = 0;
    k.insertMode = true;
    k.keyObserver = nullptr;
    // Must be set before the calls below, since the cursor primitives, ClearToEnd and FlushScreen
    // reach the device only while the screen is open.
    k.open = true;

    static bool hooked = false;
    if (!hooked) {
        // Registered once even when the screen is opened again. K() has already built the Kit at
        // this point, so at exit the hook runs before the Kit is destroyed.
        std::atexit(ExitHook);
        hooked = true;
    }
    ResetStyle();
    HideCursor();
    GotoRowCol(0, 0);
    ClearToEnd();
    FlushScreen();
    return ok;
}

void SetCtrlCAsKey(bool asKey) {
    Kit& k = K();
    if (k.device != nullptr) k.device->SetCtrlCAsKey(asKey);
}

void ScreenClose() {
    Kit& k = K();
    if (!k.open) return;
    // Window handles still held by callers point to freed memory after this and must not be
    // dereferenced.
    for (Window* w : k.windows)
        delete w;
    k.windows.clear();
    for (HotKey* h : k.hotKeys)
        delete h;
    k.hotKeys.clear();
    k.device->SetCursorVisible(true);
    // The device is closed before owned is reset, because it may be the very object that owned
    // deletes.
    k.device->Close();
    k.open = false;
    k.device = nullptr;
    k.owned.reset();
}

void ShowCursor() {
    Kit& k = K();
    k.cursorVisible = true;
    if (k.open) k.device->SetCursorVisible(true);
}

void HideCursor() {
    Kit& k = K();
    k.cursorVisible = false;
    if (k.open) k.device->SetCursorVisible(false);
}

void GotoRowCol(int row, int column) {
    Kit& k = K();
    k.row = row;
    k.col = column;
    if (k.open) k.device->SetCursor(row, column);
}

void SetStyle(int style) {
    K().style = style & 7;
}

void ResetStyle() {
    K().style = 0;
}

void WriteRun(const char* text, int length) {
    Kit& k = K();
    if (!k.open || length <= 0) return;
    // Cells past column 80 exist only in the shadow: the device drops them rather than
    // wrapping them onto the next row, where the shadow would not know about them.
    k.device->Put(k.row, k.col, reinterpret_cast<const unsigned char*>(text), length, k.style);
    k.col += length;
    // The recorded column goes to 0 rather than to the excess: 5 characters from column 78 end at
    // column 0 of the next row, not 3.
    if (k.col >= kVisibleCols) {
        k.col = 0;
        ++k.row;
    }
}

void ClearToEnd() {
    Kit& k = K();
    if (k.open) k.device->ClearFrom(k.row, k.col);
}

namespace detail {

void PrintCells(const unsigned char* cells, int length, int row, int col, int style) {
    Kit& k = K();
    if (!k.open) return;
    // The comparison below is valid only when the terminal shows what the shadow holds, so a dirty
    // screen is repainted first.
    if (k.dirty) RedrawScreen();
    const int base = row * kScreenCols + col;
    auto same = [&](int j) { return k.chars[base + j] == cells[j] && k.styles[base + j] == style; };
    bool wrote = false;
    int i = 0;
    while (i < length) {
        if (same(i)) {
            ++i;
            continue;
        }
        // A changed run swallows unchanged gaps of five cells or fewer before the next change:
        // rewriting them is cheaper than another cursor move.
        int end = i;
        for (;;) {
            while (end < length && !same(end))
                ++end;
            int gap = end;
            while (gap < length && same(gap))
                ++gap;
            // With cells 0..2 and 7 changed, end is 3 and gap is 7; the 4 equal cells are taken in
            // and one run covers 0..7. If the second change were at cell 9, the gap of 6 would
            // split the output into two runs. Equal cells at the end of the field are left out.
            if (gap < length && gap - end <= 5) {
                end = gap;
                continue;
            }
            break;
        }
        // The shadow is updated for exactly the cells that are written, so the next comparison
        // starts from what is displayed.
        std::memcpy(k.chars + base + i, cells + i, end - i);
        std::memset(k.styles + base + i, style, end - i);
        GotoRowCol(row, col + i);
        // Set once for the field, as its runs share one style and WriteRun does not change it.
        if (!wrote) SetStyle(style);
        WriteRun(reinterpret_cast<const char*>(cells + i), end - i);
        wrote = true;
        i = end;
    }
    if (wrote) ResetStyle();
}

}  // namespace detail

void PrintAt(const char* text, int row, int column, int width, int fill, uint32_t flags) {
    Kit& k = K();
    if (!k.open) return;
    if (flags & kPrintBell) Beep();
    const int r = detail::ClampRow(row);
    const int c = detail::ClampCol(column);
    if (text == nullptr) text = "";
    int len = static_cast<int>(strnlen(text, kScreenCols));
    if (width <= 0) width = len;
    // Limits the field to the rest of its row, which also keeps it inside the cells array.
    if (width > kScreenCols - c) width = kScreenCols - c;
    if (len > width) len = width;

    unsigned char cells[kScreenCols];
    std::memset(cells, static_cast<unsigned char>(fill), width);
    int pad = width - len;
    // An odd remainder goes to the right: 3 letters centred in 10 cells get 3 fill cells before
    // and 4 after.
    int left = (flags & kPrintCentre) ? pad / 2 : (flags & kPrintRight) ? pad : 0;
    for (int i = 0; i < len; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if ((flags & kPrintUpper) && ch >= 'a' && ch <= 'z')
            ch = static_cast<unsigned char>(ch - 32);
        cells[left + i] = ch;
    }
    detail::PrintCells(cells, width, r, c, static_cast<int>(flags & kPrintStyleMask));
}

void PrintAtFormat(const char* format, int row, int column, int width, int fill, uint32_t flags,
                   ...) {
    char buffer[136];
    va_list args;
    va_start(args, flags);
    // Up to 135 characters survive the cut, more than the 132 columns a row has, so nothing that
    // could be placed is lost.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    PrintAt(buffer, row, column, width, fill, flags);
}

void ClearFrom(int row, int column) {
    Kit& k = K();
    if (!k.open) return;
    const int r = detail::ClampRow(row);
    const int c = detail::ClampCol(column);
    GotoRowCol(r, c);
    ClearToEnd();
    const int from = r * kScreenCols + c;
    std::memset(k.chars + from, ' ', detail::kCells - from);
    std::memset(k.styles + from, 0, detail::kCells - from);
}

void RedrawScreen() {
    Kit& k = K();
    if (!k.open) return;
    GotoRowCol(0, 0);
    ClearToEnd();
    HideCursor();
    k.device->Invalidate();
    for (int r = 0; r < kScreenRows; ++r) {
        int c = 0;
        while (c < kScreenCols) {
            int i = r * kScreenCols + c;
            // Blank cells are skipped because ClearToEnd has already produced them; the others go
            // out in runs of one style.
            if (Blank(k, i)) {
                ++c;
                continue;
            }
            int start = c;
            int style = k.styles[i];
            while (c < kScreenCols && !Blank(k, r * kScreenCols + c) &&
                   k.styles[r * kScreenCols + c] == style) {
                ++c;
            }
            GotoRowCol(r, start);
            SetStyle(style);
            WriteRun(reinterpret_cast<const char*>(k.chars + r * kScreenCols + start), c - start);
        }
    }
    ResetStyle();
    k.dirty = false;
}

void Beep() {
    Kit& k = K();
    if (k.open) k.device->Bell();
}

// There is a single snapshot: a second save replaces the first, and restoring leaves it in place
// for another restore.
void SaveScreen() {
    Kit& k = K();
    std::memcpy(k.snapChars, k.chars, sizeof k.chars);
    std::memcpy(k.snapStyles, k.styles, sizeof k.styles);
}

void RestoreScreen() {
    Kit& k = K();
    if (!k.open) return;
    // With unknown terminal content a comparison proves nothing, so the snapshot replaces the
    // shadow as a whole and is repainted.
    if (k.dirty) {
        std::memcpy(k.chars, k.snapChars, sizeof k.chars);
        std::memcpy(k.styles, k.snapStyles, sizeof k.styles);
        RedrawScreen();
        return;
    }
    bool wrote = false;
    for (int r = 0; r < kScreenRows; ++r) {
        const int base = r * kScreenCols;
        auto differs = [&](int c) {
            return k.snapChars[base + c] != k.chars[base + c] ||
                   k.snapStyles[base + c] != k.styles[base + c];
        };
        int c = 0;
        while (c < kScreenCols) {
            if (!differs(c)) {
                ++c;
                continue;
            }
            int start = c;
            // A run ends at the first equal cell or change of style. Its first cell meets both
            // conditions, so each pass moves forward.
            int style = k.snapStyles[base + c];
            while (c < kScreenCols && differs(c) && k.snapStyles[base + c] == style)
                ++c;
            std::memcpy(k.chars + base + start, k.snapChars + base + start, c - start);
            std::memset(k.styles + base + start, style, c - start);
            GotoRowCol(r, start);
            SetStyle(style);
            WriteRun(reinterpret_cast<const char*>(k.chars + base + start), c - start);
            wrote = true;
        }
    }
    if (wrote) ResetStyle();
}

void MarkScreenDirty() {
    K().dirty = true;
}

void FlushScreen() {
    Kit& k = K();
    if (!k.open) return;
    // WriteRun advances the recorded position without telling the device, so a visible cursor is
    // put there before the update goes out.
    if (k.cursorVisible) k.device->SetCursor(k.row, k.col);
    k.device->Flush();
}

unsigned char ShadowChar(int row, int column) {
    return K().chars[detail::ClampRow(row) * kScreenCols + detail::ClampCol(column)];
}

int ShadowStyle(int row, int column) {
    return K().styles[detail::ClampRow(row) * kScreenCols + detail::ClampCol(column)];
}

}  // namespace console
