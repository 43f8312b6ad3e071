#include "kestrl/viewer_keys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "kestrl/selected_io.h"
#include "kestrl/viewer_moves.h"
#include "kestrl/viewer_state.h"

namespace kestrl {

namespace {

constexpr int kFieldWidth = 6;
constexpr uint32_t kValueFlags = 0x1A02;  // style 2, keep text, replace at first key, upper
constexpr uint32_t kDecimalNumberFlags = 0xA02;

const char kTerminators[] = {'Z',
                             static_cast<char>(console::kKeyEnter),
                             static_cast<char>(console::kKeyEscape),
                             static_cast<char>(console::KEY_DOWN),
                             static_cast<char>(console::KEY_UP),
                             static_cast<char>(console::KEY_LEFT),
                             static_cast<char>(console::KEY_RIGHT),
                             static_cast<char>(console::KEY_PGDN),
                             static_cast<char>(console::KEY_PGUP),
                             static_cast<char>(console::KEY_HOME),
                             '\0'};

bool IsHexDigitKey(int key) {
    return key < 0x80 && std::isxdigit(key) != 0;
}

int16_t& CursorBlockValue(ViewerState* v) {
    return v->blockValues[v->cursorRow - v->blockStart];
}

bool& HasValue(ViewerState* v) {
    return v->blockHasValue[v->cursorRow - v->blockStart];
}
bool HasValue(const ViewerState& v) {
    return v.blockHasValue[v.cursorRow - v.blockStart];
}

// Stores the text of a value field. An empty field on a row without a value (its read failed)
// means nothing was typed: the row keeps having no value.
void StoreTyped(ViewerState* v, const char* text, int base) {
    if (text[0] == '\0' && !HasValue(*v)) return;
    const long typed = base == 16 ? static_cast<long>(std::strtoul(text, nullptr, 16))
                                  : std::strtol(text, nullptr, 10);
    CursorBlockValue(v) = static_cast<int16_t>(typed & 0xFFFF);
    HasValue(v) = true;
}

// Edits the current column of the cursor row and stores what was typed; returns the key that
// ended the edit.
int EditCurrentField(ViewerState* v, const ViewerOptions& o) {
    char text[kFieldWidth + 1] = {};
    const int row = v->cursorRow;
    const uint16_t value = static_cast<uint16_t>(CursorBlockValue(v));
    int key = 0;
    switch (v->columnMode) {
        case 1: {
            const int reg = v->first + (row - kFirstRow);
            std::snprintf(text, sizeof text, o.hexNumbers ? "%04X" : "%d", reg & 0xFFFFF);
            key = console::EditLine(text, row, 1, kFieldWidth, ' ', o.hexNumbers ? "0-9A-F" : "0-9",
                                    kTerminators, o.hexNumbers ? kValueFlags : kDecimalNumberFlags);
            long typed = std::strtol(text, nullptr, o.hexNumbers ? 16 : 10);
            long first = typed - (row - kFirstRow);
            if (first < MinimumRegister(o)) first = MinimumRegister(o);
            if (first > static_cast<long>(o.highestRegister))
                first = static_cast<long>(o.highestRegister);
            v->first = static_cast<int>(first);
            return key;
        }
        case 2:
            if (HasValue(*v)) std::snprintf(text, sizeof text, "%04X", value);
            key = console::EditLine(text, row, 9, kFieldWidth, ' ', "0-9A-F", kTerminators,
                                    kValueFlags);
            StoreTyped(v, text, 16);
            return key;
        case 3:
            if (HasValue(*v)) std::snprintf(text, sizeof text, "%u", value);
            key = console::EditLine(text, row, 15, kFieldWidth, ' ', "0-9", kTerminators,
                                    kValueFlags);
            StoreTyped(v, text, 10);
            return key;
        default:
            if (HasValue(*v)) std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(value));
            key = console::EditLine(text, row, 23, kFieldWidth, ' ', "-0-9", kTerminators,
                                    kValueFlags);
            StoreTyped(v, text, 10);
            return key;
    }
}

void Write(const ViewerOptions& o, int reg, const int16_t* values, int count) {
    uint16_t words[kMaxRows];
    for (int i = 0; i < count; ++i)
        words[i] = static_cast<uint16_t>(values[i]);
    // A failed write is not reported: the next read shows what the register holds.
    WriteSelected(o, o.handle, static_cast<unsigned>(reg), static_cast<unsigned>(count), words);
}

void WriteCursorValue(const ViewerState& v, const ViewerOptions& o) {
    if (!HasValue(v)) return;
    Write(o, v.first + (v.cursorRow - kFirstRow), &v.blockValues[v.cursorRow - v.blockStart], 1);
}

// Writes the block's rows that have values, each unbroken run in one request: a row whose read
// failed and that got no typed value has nothing to write.
void WriteBlock(const ViewerState& v, const ViewerOptions& o) {
    const int count = v.blockEnd - v.blockStart + 1;
    for (int i = 0; i < count;) {
        if (!v.blockHasValue[i]) {
            ++i;
            continue;
        }
        int end = i;
        while (end < count && v.blockHasValue[end])
            ++end;
        Write(o, v.first + (v.blockStart - kFirstRow) + i, v.blockValues + i, end - i);
        i = end;
    }
}

bool IsUpOrDown(int key) {
    return key == console::KEY_DOWN || key == console::KEY_UP;
}

}  // namespace

bool HandleKey() {
    ViewerState& v = Viewer();
    ViewerOptions& o = Options();
    const bool wasBlockMode = v.blockMode;

    // A block keeps the values its rows got when they joined it; a single row starts from what
    // the last read showed, which is no value when that read failed.
    if (!v.blockMode) {
        CursorBlockValue(&v) = static_cast<int16_t>(v.readValues[v.cursorRow - kFirstRow]);
        HasValue(&v) = v.readValid;
    }
    // The key goes back so that the line editor gets it as its first keystroke.
    const int first = console::GetKey();
    console::PushKey(first);
    const bool started = v.columnMode != 1 && IsHexDigitKey(first);

    const int key = EditCurrentField(&v, o);

    if (v.blockMode) {
        if (!IsUpOrDown(key) && key != console::kKeyEscape) {
            WriteBlock(v, o);
            v.blockMode = false;
        }
    } else if (started) {
        if (IsUpOrDown(key) && o.multiWrites && !o.inputs && !o.inputRegisters && !o.extended)
            v.blockMode = true;
        else if (key != console::kKeyEscape)
            WriteCursorValue(v, o);
    }

    switch (key) {
        case console::kKeyEnter:
            // Update without moving; a block that Enter just wrote is not written twice.
            if (!started && !wasBlockMode && v.columnMode != 1) WriteCursorValue(v, o);
            break;
        case 'Z':
        case 'z':
            ResetMinMax(&v);
            break;
        case console::kKeyEscape:
            return false;
        default:
            break;
    }
    ApplyMove(&v, o, key);
    return true;
}

}  // namespace kestrl
