// The console device on the Win32 console. The 80 x 25 cells are drawn on a screen buffer of
// their own (the program's output before and after stays as it was); the device keeps the
// cells it was given and the cells the console shows, and a Flush writes only the runs that
// differ, each with one WriteConsoleOutputW. Keys come from ReadConsoleInputW as a PC console
// reports them: a plain byte, or a prefix (0xE0 for the grey editing and arrow keys, 0x00 for
// the function keys and the keypad) and the key's scan code.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/console_device.h"
#include "platform/cp437.h"
#include "platform/win32/windows_headers.h"

namespace platform {
namespace {

constexpr WORD kScanEnd = 0x4F;
constexpr int kExtCtrlEnd = 0x75;

// Extended key codes that the console kit acts on (the same set as on a terminal).
bool IsKnownExtendedKey(WORD scan) {
    constexpr WORD kF1 = 0x3B, kF10 = 0x44;
    switch (scan) {
        case 0x47:  // Home
        case 0x48:  // Up
        case 0x49:  // PgUp
        case 0x4B:  // Left
        case 0x4D:  // Right
        case 0x4F:  // End
        case 0x50:  // Down
        case 0x51:  // PgDn
        case 0x52:  // Insert
        case 0x53:  // Delete
            return true;
        default:
            return scan >= kF1 && scan <= kF10;
    }
}

// What Ctrl+C, Ctrl+Break or closing the window needs to give the console back before the
// process ends: set while a console device is open.
struct Restore {
    HANDLE input = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    HANDLE original = INVALID_HANDLE_VALUE;
};
std::atomic<Restore*> g_restore{nullptr};

BOOL WINAPI RestoreOnStop(DWORD) {
    if (Restore* r = g_restore.exchange(nullptr)) {
        SetConsoleMode(r->input, r->inputMode);
        SetConsoleActiveScreenBuffer(r->original);
    }
    return FALSE;  // the next handler (or the default one, which ends the process) goes on
}

// Console attributes of the eight style codes: background in the high nibble.
constexpr WORD kStyleAttribute[8] = {0x17, 0x71, 0x1E, 0x7E, 0x1C, 0x7C, 0x1C, 0x6C};

struct Cell {
    uint8_t ch = ' ';
    uint8_t style = 0;
    bool operator==(const Cell& o) const { return ch == o.ch && style == o.style; }
};

class Win32Console : public ConsoleDevice {
  public:
    ~Win32Console() override { Close(); }

    bool Open() override;
    void Close() override;
    void Put(int row, int col, const unsigned char* text, int length, int style) override;
    void ClearFrom(int row, int col) override;
    void SetCursor(int row, int col) override {
        cursorRow_ = row;
        cursorCol_ = col;
    }
    void SetCursorVisible(bool visible) override { cursorVisible_ = visible; }
    void Bell() override {
        if (open_) MessageBeep(MB_OK);
    }
    void Invalidate() override { invalidated_ = true; }
    void Flush() override;
    int ReadByte(int timeoutMs) override;
    void SetCtrlCAsKey(bool asKey) override;

  private:
    void ApplyInputMode();
    void DrawRun(int row, int col, int length);
    void Translate(const KEY_EVENT_RECORD& key);

    bool open_ = false;
    bool invalidated_ = true;
    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE original_ = INVALID_HANDLE_VALUE;  // the screen buffer shown before Open
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    DWORD savedInputMode_ = 0;
    bool ctrlCAsKey_ = false;
    int cursorRow_ = 0, cursorCol_ = 0;
    bool cursorVisible_ = false;
    int cursorShown_ = -1;  // what the console was last told
    Cell cells_[kConsoleRows][kConsoleCols];
    Cell shown_[kConsoleRows][kConsoleCols];
    std::deque<int> pending_;
    Restore restore_;
};

bool Win32Console::Open() {
    if (open_) return true;
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    original_ = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD outputMode = 0;
    if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &savedInputMode_) ||
        original_ == INVALID_HANDLE_VALUE || !GetConsoleMode(original_, &outputMode)) {
        return false;
    }
    screen_ =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen_ == INVALID_HANDLE_VALUE) return false;
    // The buffer holds at least the 80 x 25 area, which sits at its top left.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen_, &info)) {
        COORD size = info.dwSize;
        if (size.X < kConsoleCols) size.X = kConsoleCols;
        if (size.Y < kConsoleRows) size.Y = kConsoleRows;
        SetConsoleScreenBufferSize(screen_, size);
    }
    if (!SetConsoleActiveScreenBuffer(screen_)) {
        CloseHandle(screen_);
        screen_ = INVALID_HANDLE_VALUE;
        return false;
    }
    ApplyInputMode();
    restore_ = Restore{input_, savedInputMode_, original_};
    g_restore.store(&restore_);
    SetConsoleCtrlHandler(RestoreOnStop, TRUE);
    open_ = true;
    invalidated_ = true;
    cursorShown_ = -1;
    Flush();
    return true;
}

void Win32Console::SetCtrlCAsKey(bool asKey) {
    ctrlCAsKey_ = asKey;
    if (open_) ApplyInputMode();
}

// Keys one by one without echo; Ctrl+C is the interrupt unless the program takes it as a key
// (without processed input the console reports it as the character 3).
void Win32Console::ApplyInputMode() {
    const DWORD processed = ctrlCAsKey_ ? 0 : ENABLE_PROCESSED_INPUT;
    SetConsoleMode(input_, processed | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
}

void Win32Console::Close() {
    if (!open_) return;
    open_ = false;
    SetConsoleCtrlHandler(RestoreOnStop, FALSE);
    g_restore.store(nullptr);
    SetConsoleMode(input_, savedInputMode_);
    SetConsoleActiveScreenBuffer(original_);
    CloseHandle(screen_);
    screen_ = INVALID_HANDLE_VALUE;
}

void Win32Console::Put(int row, int col, const unsigned char* text, int length, int style) {
    if (row < 0 || row >= kConsoleRows || length <= 0) return;
    int first = col < 0 ? -col : 0;
    int last = col + length > kConsoleCols ? kConsoleCols - col : length;
    for (int i = first; i < last; ++i) {
        cells_[row][col + i].ch = text[i];
        cells_[row][col + i].style = static_cast<uint8_t>(style & 7);
    }
}

void Win32Console::ClearFrom(int row, int col) {
    if (row < 0) row = 0, col = 0;
    for (int r = row; r < kConsoleRows; ++r) {
        for (int c = r == row ? (col < 0 ? 0 : col) : 0; c < kConsoleCols; ++c)
            cells_[r][c] = Cell{};
    }
}

void Win32Console::DrawRun(int row, int col, int length) {
    CHAR_INFO line[kConsoleCols];
    for (int i = 0; i < length; ++i) {
        const Cell& cell = cells_[row][col + i];
        line[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(cell.ch));
        line[i].Attributes = kStyleAttribute[cell.style];
        shown_[row][col + i] = cell;
    }
    COORD size{static_cast<SHORT>(length), 1};
    COORD from{0, 0};
    SMALL_RECT area{static_cast<SHORT>(col), static_cast<SHORT>(row),
                    static_cast<SHORT>(col + length - 1), static_cast<SHORT>(row)};
    WriteConsoleOutputW(screen_, line, size, from, &area);
}

void Win32Console::Flush() {
    if (!open_) return;
    for (int r = 0; r < kConsoleRows; ++r) {
        int c = 0;
        while (c < kConsoleCols) {
            if (!invalidated_ && cells_[r][c] == shown_[r][c]) {
                ++c;
                continue;
            }
            int end = c + 1;
            while (end < kConsoleCols && (invalidated_ || !(cells_[r][end] == shown_[r][end])))
                ++end;
            DrawRun(r, c, end - c);
            c = end;
        }
    }
    invalidated_ = false;
    bool show = cursorVisible_ && cursorRow_ >= 0 && cursorRow_ < kConsoleRows && cursorCol_ >= 0 &&
                cursorCol_ < kConsoleCols;
    if (show) {
        SetConsoleCursorPosition(
            screen_, COORD{static_cast<SHORT>(cursorCol_), static_cast<SHORT>(cursorRow_)});
    }
    if (cursorShown_ != (show ? 1 : 0)) {
        CONSOLE_CURSOR_INFO info{25, show ? TRUE : FALSE};
        SetConsoleCursorInfo(screen_, &info);
        cursorShown_ = show ? 1 : 0;
    }
}

void Win32Console::Translate(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return;
    int repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
    WCHAR ch = key.uChar.UnicodeChar;
    for (int i = 0; i < repeat; ++i) {
        if (ch != 0) {
            // Characters outside ASCII would collide with the folded key codes.
            if (ch < 0x80) pending_.push_back(ch);
        } else if (key.wVirtualScanCode == kScanEnd &&
                   (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))) {
            // The PC keyboard's own code for Ctrl-End.
            pending_.push_back(0xE0);
            pending_.push_back(kExtCtrlEnd);
        } else if (IsKnownExtendedKey(key.wVirtualScanCode)) {
            pending_.push_back((key.dwControlKeyState & ENHANCED_KEY) ? 0xE0 : 0x00);
            pending_.push_back(key.wVirtualScanCode);
        }
    }
}

int Win32Console::ReadByte(int timeoutMs) {
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (!pending_.empty()) {
            int b = pending_.front();
            pending_.pop_front();
            return b;
        }
        if (!open_) return kInputClosed;
        Flush();
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            ULONGLONG now = GetTickCount64();
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        DWORD rc = WaitForSingleObject(input_, wait);
        if (rc == WAIT_TIMEOUT) return kNoKey;
        if (rc != WAIT_OBJECT_0) return kInputClosed;
        INPUT_RECORD records[16];
        DWORD n = 0;
        if (!ReadConsoleInputW(input_, records, 16, &n)) return kInputClosed;
        for (DWORD i = 0; i < n; ++i) {
            if (records[i].EventType == KEY_EVENT) {
                Translate(records[i].Event.KeyEvent);
            } else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
                invalidated_ = true;  // the console may have lost what it showed
            }
        }
        if (pending_.empty() && timeoutMs >= 0 && GetTickCount64() >= deadline) return kNoKey;
    }
}

}  // namespace

std::unique_ptr<ConsoleDevice> MakeTerminalConsole() {
    return std::make_unique<Win32Console>();
}

}  // namespace platform
