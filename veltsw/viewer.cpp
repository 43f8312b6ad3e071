/*
 * Polls a page of holding registers and shows each in hex, unsigned, signed and binary, writing
 * edited values back. RegisterViewer repeats a cycle of reading and drawing until a key arrives,
 * then HandleKey acts on it and the cycles resume. A key can be noticed between rows, while
 * pacing, or by ViewerIdle during a link call; it stays in the console queue and only its kind
 * goes into abortFlag. The screen's position and last values live in one static Viewer, while the
 * link and setup come from State().
 */
#include "veltsw/viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "fieldbus/link.h"
#include "platform/tick.h"
#include "veltsw/binary_field.h"
#include "veltsw/module_identity.h"
#include "veltsw/setup_screens.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {

// Rows 5 to 24 hold up to 20 registers, which leaves row 25 for link messages.
constexpr int kFirstRow = 5;
constexpr int kMaxRows = 20;
constexpr int kHighest = 8192;
// Register 1 has its status word at 8193, register 8192 at 16384.
constexpr unsigned kStatusOffset = 8192;
constexpr int kMinCycleMs = 10;  // so a loopback link is not re-read flat out

// The order follows the columns from left to right, because Left and Right step the mode by one.
enum Mode { kModeRegister = 1, kModeHex, kModeUnsigned, kModeSigned, kModeBinary };
// What the idle callback saw: nothing, a key for the line editor, or a key acted on directly.
enum AbortFlag { kNoKey = 0, kEditKey = 1, kMoveKey = 2 };

// A screen row shows register first + row - 5, and row - 5 also indexes values. With first at 100
// and the cursor on row 7, the current register is 102, held in values[2].
struct Viewer {
    int first = 1;
    int rows = 20;
    int start = 1;
    int cursor = kFirstRow;
    int mode = kModeHex;
    uint16_t values[kMaxRows] = {};
    // Result of the last value read; while false, HandleKey writes no edit.
    bool readOk = false;
    int abortFlag = kNoKey;
    int spinner = 0;
    // True only while the main loop runs, so ViewerIdle takes no keys during other link work.
    bool active = false;
};

Viewer& V() {
    static Viewer v;
    return v;
}

int LastRow() {
    return kFirstRow + V().rows - 1;
}

// These keys act directly. Others, such as Enter or F9, first go to the field editor, which ends
// on them and hands them back.
bool IsMoveKey(int key) {
    return key == console::KEY_UP || key == console::KEY_DOWN || key == console::KEY_LEFT ||
           key == console::KEY_RIGHT || key == console::KEY_PGUP || key == console::KEY_PGDN ||
           key == console::kKeyEscape;
}

// The key returns to the queue so that HandleKey can fetch it through GetKeyEx, where hot keys are
// served.
void TakeKey(int key) {
    console::PushKey(key);
    V().abortFlag = IsMoveKey(key) ? kMoveKey : kEditKey;
}

uint32_t Highlight(int row, int mode) {
    return row == V().cursor && V().mode == mode ? console::kStyleBright : console::kStyleNormal;
}

void DrawRow(int row) {
    Viewer& v = V();
    const uint16_t value = v.values[row - kFirstRow];
    console::PrintAtFormat("%6d", row, 1, 8, ' ', Highlight(row, kModeRegister),
                           v.first + row - kFirstRow);
    console::PrintAtFormat("%04X", row, 9, 6, ' ', Highlight(row, kModeHex), value);
    char both[24];
    std::snprintf(both, sizeof both, "%6u  %6d", value, value);
    // Cuts the text after six digits and two spaces, leaving just the unsigned number.
    both[8] = '\0';
    console::PrintAt(both, row, 15, 8, ' ', Highlight(row, kModeUnsigned));
    // The cast reads the word as two's complement: FFFF shows as -1.
    console::PrintAtFormat("%6d", row, 23, 8, ' ', Highlight(row, kModeSigned),
                           static_cast<int16_t>(value));
    console::PrintAt(BinaryText(value).c_str(), row, 31, 21, ' ', Highlight(row, kModeBinary));
}

void DrawErrorRow(int row) {
    Viewer& v = V();
    console::PrintAtFormat("%6d", row, 1, 8, ' ', Highlight(row, kModeRegister),
                           v.first + row - kFirstRow);
    // Twenty cells from column 9 cover the hex, unsigned and signed numbers together, so no old
    // value stays beside the error.
    console::PrintAt("ERROR", row, 9, 20, ' ',
                     row == v.cursor ? console::kStyleBright : console::kStyleAlert);
    console::PrintAt("", row, 31, 21, ' ', 0);
}

bool KeyWaiting() {
    // A key already queued stays first in line; taking it out and back would reorder the queue.
    if (const int queued = console::PeekQueuedKey()) {
        V().abortFlag = IsMoveKey(queued) ? kMoveKey : kEditKey;
        return true;
    }
    const int key = console::PollKey();
    if (key == 0) return false;
    TakeKey(key);
    return true;
}

// abortFlag is tested between the steps because ViewerIdle can set it during either read.
void RefreshCycle() {
    Viewer& v = V();
    VeltswState& st = State();
    if (st.link != nullptr && fieldbus::Read4X(st.link, static_cast<unsigned>(v.first),
                                               static_cast<unsigned>(v.rows), v.values)) {
        v.readOk = true;
        console::PrintAt("", 25, 40, 40, ' ', 0);
        for (int row = kFirstRow; row <= LastRow(); ++row) {
            // The flag is tested first, so a key already noticed is not looked for again. Rows
            // skipped here are drawn in a later cycle.
            if (v.abortFlag != kNoKey || KeyWaiting()) break;
            DrawRow(row);
        }
    } else {
        v.readOk = false;
        // A read cut short by Escape must not be reported as a link error.
        if (v.abortFlag != kNoKey) return;
        console::PrintAt(
            st.link != nullptr ? fieldbus::LinkErrorText(st.link) : "Unable to establish link.", 25,
            40, 40, ' ', console::kStyleAlert);
        for (int row = kFirstRow; row <= LastRow(); ++row)
            DrawErrorRow(row);
        if (st.setup.identifyModule == kYes) ShowModuleLine();
    }
    if (v.abortFlag != kNoKey || st.setup.viewerStatus != kYes || st.link == nullptr) return;
    // A separate buffer keeps the status read away from the values that an edit is compared with.
    uint16_t status[kMaxRows];
    if (fieldbus::Read4X(st.link, static_cast<unsigned>(v.first) + kStatusOffset,
                         static_cast<unsigned>(v.rows), status)) {
        for (int row = kFirstRow; row <= LastRow(); ++row)
            console::PrintAtFormat("%04X", row, 54, 4, ' ', 0, status[row - kFirstRow]);
    } else if (v.abortFlag == kNoKey) {
        for (int row = kFirstRow; row <= LastRow(); ++row)
            console::PrintAt("----", row, 54, 4, ' ', row == v.cursor ? console::kStyleBright : 0);
    }
}

void PaceCycle(uint32_t start) {
    if (V().abortFlag != kNoKey || KeyWaiting()) return;
    // Unsigned subtraction stays right when the tick counter wraps: from FFFFFFFB to 3 is 8 ms,
    // which leaves 2 to wait.
    const int left = kMinCycleMs - static_cast<int>(platform::TickMs() - start);
    if (left <= 0) return;
    if (const int key = console::WaitKey(left)) TakeKey(key);
}

void DrawFrame() {
    console::ClearFrom(4, 1);
    console::PrintAt("REGSTR  HEX   UNSIGN  SIGNED         BINARY          STAT", 4, 1, 0, ' ',
                     console::kStyleInverse);
    console::PrintAt("  TS&L Sy/Max", 6, 62, 0, ' ', 0);
    console::PrintAt(" Register Viewer", 7, 62, 0, ' ', 0);
    console::PrintAt("Press F2 for Help", 9, 62, 0, ' ', 0);
    console::PrintAt("F2", 9, 68, 0, ' ', console::kStyleBright);
}

void HelpWindow(int, int) {
    console::Window* w = console::OpenWindow(6, 38, 22, 79, "REGISTER VIEWER HELP");
    static const struct {
        int row;
        const char* text;
    } kLines[] = {{8, "Up and Down arrows to select register,"},
                  {9, "Page Up and Page Down to change by 10,"},
                  {10, "Left and Right arrows to select radix,"},
                  {11, "0..9, A..F to enter new value,"},
                  {12, "ENTER to update without moving,"},
                  {13, "F10 to acknowledge error,"},
                  {15, "When on the BINARY field, use left"},
                  {16, "and right arrows to select the desired"},
                  {17, "bit and enter '0' or '1'."},
                  {18, "F9 to change link setup"},
                  {19, "ESC to exit Register Viewer."},
                  {21, "Press any key to close help window."}};
    for (const auto& line : kLines)
        console::PrintAt(line.text, line.row, 40, 0, ' ', 0);
    console::ReadKey(-1);
    console::CloseWindow(&w);
    V().abortFlag = kNoKey;
    // Enter ends a field edit without moving the cursor, so an editor open under the help returns
    // and refreshing resumes.
    console::PushKey(console::kKeyEnter);
}

// Pulls the page back into 1..8192. At the upper end the cursor moves down as far as the page
// moves back, so it keeps its register: first 8190 with 20 rows becomes 8173, and the cursor goes
// from row 5 to row 22, still on 8190.
void KeepInRange() {
    Viewer& v = V();
    if (v.first < 1) {
        v.first = 1;
        v.cursor = kFirstRow;
    }
    if (v.first + v.rows - 1 > kHighest) {
        const int shift = v.first + v.rows - 1 - kHighest;
        v.first -= shift;
        v.cursor = std::clamp(v.cursor + shift, kFirstRow, LastRow());
    }
}

// Edits the field of the current column; returns the key that ended the edit.
int EditCurrent(int* newValue) {
    Viewer& v = V();
    const int index = v.cursor - kFirstRow;
    const uint16_t old = v.values[index];
    char text[24] = {};
    const char* accepted = "0-9";
    int column = 1;
    int width = 6;
    uint32_t flags = 0x1A02;
    std::string ends = {
        static_cast<char>(console::kKeyEnter), static_cast<char>(console::kKeyEscape),
        static_cast<char>(console::KEY_DOWN),  static_cast<char>(console::KEY_UP),
        static_cast<char>(console::KEY_LEFT),  static_cast<char>(console::KEY_RIGHT),
        static_cast<char>(console::KEY_PGDN),  static_cast<char>(console::KEY_PGUP),
        static_cast<char>(console::KEY_HOME),  static_cast<char>(console::KEY_F9)};
    switch (v.mode) {
        case kModeRegister:
            std::snprintf(text, sizeof text, "%d", v.first + index);
            flags = 0xA02;
            ends.push_back(static_cast<char>(console::KEY_F1));
            break;
        case kModeHex:
            std::snprintf(text, sizeof text, "%04X", old);
            accepted = "0-9A-F";
            column = 9;
            break;
        case kModeUnsigned:
            std::snprintf(text, sizeof text, "%u", old);
            column = 15;
            break;
        case kModeSigned:
            std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(old));
            accepted = "-0-9";
            column = 23;
            break;
        default: {
            // The bits are edited in place: the group spaces are not cells of the value.
            const char binaryEnds[] = {
                static_cast<char>(console::kKeyEnter), static_cast<char>(console::kKeyEscape),
                static_cast<char>(console::KEY_DOWN),  static_cast<char>(console::KEY_UP),
                static_cast<char>(console::KEY_PGDN),  static_cast<char>(console::KEY_PGUP),
                static_cast<char>(console::KEY_F9),    0};
            uint16_t bits = old;
            // This editor works on the word itself, so no text is parsed afterwards. Left and
            // Right are not among its end keys and so do not leave the column during an edit.
            const int key = EditBinaryField(&bits, v.cursor, 31, binaryEnds);
            *newValue = bits;
            return key;
        }
    }
    const int key =
        console::EditLine(text, v.cursor, column, width, ' ', accepted, ends.c_str(), flags);
    text[width] = '\0';
    long value;
    switch (v.mode) {
        case kModeRegister:
            value = std::strtol(text, nullptr, 10);
            break;
        case kModeHex:
            value = std::strtol(text, nullptr, 16);
            break;
        case kModeUnsigned:
            // Larger numbers wrap to 16 bits: 70000 becomes 4464.
            value = static_cast<long>(std::strtoul(text, nullptr, 10) % 65536);
            break;
        default:
            // A negative number gets its 16-bit form in HandleKey's cast: -1 is written as FFFF.
            value = std::strtol(text, nullptr, 10);
    }
    *newValue = static_cast<int>(value);
    return key;
}

// Steps may leave the register range, so KeepInRange must come last. Enter has no case and leaves
// the cursor in place.
void ApplyMove(int key) {
    Viewer& v = V();
    switch (key) {
        case console::KEY_DOWN:
            if (v.cursor < LastRow()) {
                ++v.cursor;
            } else {
                // Scrolls by three and puts the cursor on the next register: with rows 1 to 20
                // shown, it goes from 20 on row 24 to 21 on row 22.
                v.first += 3;
                v.cursor = std::max(LastRow() - 2, kFirstRow);
            }
            break;
        case console::KEY_UP:
            if (v.cursor > kFirstRow) {
                --v.cursor;
            } else {
                // The mirror step: from register 10 on the top row, the page starts at 7 and row 7
                // shows 9.
                v.first -= 3;
                v.cursor = std::min(kFirstRow + 2, LastRow());
            }
            break;
        case console::KEY_LEFT:
            v.mode = std::max(v.mode - 1, static_cast<int>(kModeRegister));
            break;
        case console::KEY_RIGHT:
            v.mode = std::min(v.mode + 1, static_cast<int>(kModeBinary));
            break;
        case console::KEY_HOME:
            v.first = v.start;
            v.cursor = kFirstRow;
            break;
        case console::KEY_PGDN:
            // Half a page, rounded up so that a one-row page still moves: 20 rows move by 10, 5 by
            // 3.
            v.first += (v.rows + 1) / 2;
            break;
        case console::KEY_PGUP:
            v.first -= (v.rows + 1) / 2;
            break;
        default:
            break;
    }
    KeepInRange();
}

void ApplyLinkOptions(int priority) {
    VeltswState& st = State();
    if (st.link != nullptr) fieldbus::SetLinkOptions(st.link, st.setup.errorCheck, priority);
}

// One key after a refresh cycle; false when the screen ends.
bool HandleKey() {
    Viewer& v = V();
    VeltswState& st = State();
    int key;
    // Keys are taken without waiting: a hot key (print screen, help) consumes its key, and the
    // table goes back to refreshing instead of waiting for another one.
    if (v.abortFlag == kEditKey) {
        const int typed = console::GetKeyEx(0);
        if (typed == 0) return true;
        // Home is not an end key of the bit editor, so it does not end the edit before the typed
        // key is read.
        if (v.mode == kModeBinary && typed != console::kKeyEnter)
            console::PushKey(console::KEY_HOME);
        console::PushKey(typed);
        int value = 0;
        key = EditCurrent(&value);
        const int index = v.cursor - kFirstRow;
        if (v.mode == kModeRegister) {
            if (key != console::kKeyEscape) {
                // The typed number lands on the cursor's row: 100 typed on row 7 starts the page
                // at 98.
                v.first = std::clamp(value - (v.cursor - kFirstRow), 1, kHighest);
                KeepInRange();
            }
        } else if (key != console::kKeyEscape && v.readOk &&
                   static_cast<uint16_t>(value) != v.values[index] && st.link != nullptr) {
            uint16_t word = static_cast<uint16_t>(value);
            fieldbus::Write4X(st.link, static_cast<unsigned>(v.first + index), 1, &word);
        }
    } else {
        key = console::GetKeyEx(0);
        if (key == 0) return true;
    }
    // A key that ended an edit is used here too, so Down after a new value first writes it and
    // then moves.
    switch (key) {
        case console::kKeyEscape:
            return false;
        case console::KEY_F9:
            ApplyLinkOptions(0);
            ConfigurePort();
            // The link and priority are read again here, as the setup screen may have changed
            // them.
            ApplyLinkOptions(st.setup.viewerPriority);
            DrawFrame();
            break;
        default:
            ApplyMove(key);
    }
    return true;
}

}  // namespace

std::string BinaryText(uint16_t value) {
    std::string s;
    for (int bit = 15; bit >= 0; --bit) {
        s.push_back((value >> bit) & 1 ? '1' : '0');
        // Bit 0 gets no space after it: 1234 hex gives 0001 0010 0011 0100, 19 characters.
        if (bit % 4 == 0 && bit > 0) s.push_back(' ');
    }
    return s;
}

// Returns 0 just when it finds Escape waiting. Other keys set the flag and return 1, so the link
// call goes on and the key is handled after it.
int ViewerIdle(uintptr_t) {
    Viewer& v = V();
    if (v.active && v.abortFlag == kNoKey) {
        if (KeyWaiting() && V().abortFlag == kMoveKey &&
            console::PeekQueuedKey() == console::kKeyEscape)
            return 0;
    }
    static const char kSpinner[] = "|\\-/";
    v.spinner = (v.spinner + 1) % 4;
    const char c[2] = {kSpinner[v.spinner], '\0'};
    console::PrintAt(c, 1, 80, 1, ' ', 0);
    return 1;
}

void RegisterViewer() {
    Viewer& v = V();
    VeltswState& st = State();
    const SetupRecord& s = st.setup;
    v.start = s.viewerStart >= 1 && s.viewerStart <= kHighest ? s.viewerStart : 1;
    // The upper limit also keeps the reads within the 20 words of values.
    v.rows = s.viewerSize >= 1 && s.viewerSize <= kMaxRows ? s.viewerSize : kMaxRows;
    v.first = v.start;
    v.cursor = kFirstRow;
    v.mode = kModeHex;
    v.readOk = false;
    KeepInRange();
    ApplyLinkOptions(s.viewerPriority);
    DrawFrame();
    console::SetHotKey(console::KEY_F2, HelpWindow);
    if (s.identifyModule == kYes) IdentifyModule();
    v.active = true;
    for (;;) {
        // Clearing the flag first gives one refresh between two keys even when more are queued, so
        // an edit follows a new read attempt.
        v.abortFlag = kNoKey;
        while (v.abortFlag == kNoKey) {
            const uint32_t start = platform::TickMs();
            RefreshCycle();
            PaceCycle(start);
        }
        if (!HandleKey()) break;
    }
    v.active = false;
    console::ClearHotKey(console::KEY_F2);
    ApplyLinkOptions(0);
    console::ClearFrom(4, 1);
}

}  // namespace veltsw
