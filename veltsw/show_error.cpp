/*
 * Reports errors and notices in one of two ways, chosen by the setup's trapErrors value. A trapped
 * error opens a box and waits for F10 or Escape; an untrapped one, like a notice, goes to row 25
 * and returns at once. The row-25 text lives in the shared state, where a keyboard observer clears
 * it and the hide and redraw calls use it around screen restores.
 */
#include "veltsw/show_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/device_permission.h"
#include "platform/serial_port.h"
#include "veltsw/veltsw_state.h"

namespace veltsw {

namespace {

// At 74 characters the box starts at column 75 - 74 = 1; a longer text would push it off the left
// edge.
constexpr int kMaxMessage = 74;  // so that the box fits on the screen
constexpr int kBottomRow = 25;
constexpr int kBottomColumn = 40;
constexpr int kBottomWidth = 40;

BottomMessage& Bottom() {
    return State().bottom;
}

// Whether row 25 still shows the message (something else may have drawn there since).
bool BottomShown() {
    const BottomMessage& b = Bottom();
    for (int i = 0; i < kBottomWidth; ++i) {
        const unsigned char want = i < static_cast<int>(b.text.size())
                                       ? static_cast<unsigned char>(b.text[static_cast<size_t>(i)])
                                       : ' ';
        if (console::ShadowChar(kBottomRow, kBottomColumn + i) != want) return false;
    }
    return true;
}

// The keyboard's observer: a key read means the message was seen.
void ForgetBottomMessage() {
    BottomMessage& b = Bottom();
    if (b.text.empty()) return;
    // Blanks the area only while it still shows the message, so that text drawn there since is
    // left alone. The stored message is dropped either way.
    if (BottomShown()) console::PrintAt("", kBottomRow, kBottomColumn, kBottomWidth, ' ', 0);
    b.text.clear();
}

void ShowBottom(const char* text, uint32_t style) {
    BottomMessage& b = Bottom();
    // Cut to the 40 columns of the area, because BottomShown compares the stored text with exactly
    // those cells.
    b.text.assign(text, strnlen(text, kBottomWidth));
    b.style = style;
    console::PrintAt(b.text.c_str(), kBottomRow, kBottomColumn, kBottomWidth, ' ', style);
    console::SetKeyObserver(ForgetBottomMessage);
}

}  // namespace

void ShowNotice(const char* message) {
    ShowBottom(message != nullptr ? message : "", 0);
}

void RedrawBottomMessage() {
    const BottomMessage& b = Bottom();
    if (!b.text.empty())
        console::PrintAt(b.text.c_str(), kBottomRow, kBottomColumn, kBottomWidth, ' ', b.style);
}

void HideBottomMessage() {
    if (!Bottom().text.empty() && BottomShown())
        console::PrintAt("", kBottomRow, kBottomColumn, kBottomWidth, ' ', 0);
}

int ShowError(const char* message) {
    char text[kMaxMessage + 1];
    std::snprintf(text, sizeof text, "%s", message != nullptr ? message : "");
    if (State().setup.trapErrors != kYes) {
        ShowBottom(text, console::kStyleAlert);
        return 1;
    }
    const int length = static_cast<int>(std::strlen(text));
    // The box grows to the left: a text of 20 characters gives a box from column 55 to 79 with the
    // text in columns 57 to 76.
    console::Window* w = console::OpenWindow(22, 75 - length, 24, 79, "ERROR");
    console::PrintAt(text, 23, 77 - length, 0, ' ', console::kStyleAlert);
    int key;
    // Any key other than F10 or Escape sounds the beep again and keeps waiting.
    do {
        console::Beep();
        key = console::GetKey();
    } while (key != console::KEY_F10 && key != console::kKeyEscape);
    console::CloseWindow(&w);
    return key == console::KEY_F10 ? 1 : 0;
}

int ShowErrorFormat(const char* format, ...) {
    char text[136];
    va_list args;
    va_start(args, format);
    // Longer output is cut to 135 characters here, and ShowError then cuts it to 74.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return ShowError(text);
}

void ShowPermissionAdvice(const char* portName) {
    const std::string advice =
        platform::DevicePermissionAdvice(platform::ResolvePortName(portName));
    if (!advice.empty()) ShowError(advice.c_str());
}

}  // namespace veltsw
