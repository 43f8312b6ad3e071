/*
 * Draws framed windows over the screen and puts back what was underneath when they close.
 * OpenWindow copies the covered cells from the shadow into the Window, lists it in the Kit and
 * then draws the frame and title; CloseWindow writes those cells back and frees the Window.
 * Overlapping windows must be closed in reverse order of opening, because each one restores the
 * cells as they were when it opened. ErrorBox uses the pair around a key loop.
 */
#include "console/window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/kit.h"

namespace console {

using detail::K;
using detail::Kit;

namespace {

constexpr unsigned char kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC,
                        kHorizontal = 0xCD, kVertical = 0xBA;

// Corners clamped into the screen, 0-based, with bottom >= top and right >= left.
void Normalise(int& top, int& left, int& bottom, int& right) {
    top = detail::ClampRow(top);
    bottom = detail::ClampRow(bottom);
    left = detail::ClampCol(left);
    right = detail::ClampCol(right);
    if (bottom < top) bottom = top;
    if (right < left) right = left;
}

// The line must have room for width + 1 characters, and width must be at least 1. A box one column
// wide gets just the first character.
void BoxRow(char* line, int width, unsigned char first, unsigned char middle, unsigned char last) {
    std::memset(line, static_cast<char>(middle), width);
    line[0] = static_cast<char>(first);
    if (width > 1) line[width - 1] = static_cast<char>(last);
    line[width] = '\0';
}

}  // namespace

void DrawBox(int top, int left, int bottom, int right, int framed) {
    Normalise(top, left, bottom, right);
    const int width = right - left + 1;
    char line[kScreenCols + 1];
    for (int r = top; r <= bottom; ++r) {
        if (!framed) {
            // When framed, a box of one row counts as a top row and shows the upper edge alone.
            BoxRow(line, width, ' ', ' ', ' ');
        } else if (r == top) {
            BoxRow(line, width, kTopLeft, kHorizontal, kTopRight);
        } else if (r == bottom) {
            BoxRow(line, width, kBottomLeft, kHorizontal, kBottomRight);
        } else {
            BoxRow(line, width, kVertical, ' ', kVertical);
        }
        PrintAt(line, r + 1, left + 1, width, ' ', 0);
    }
}

Window* OpenWindow(int top, int left, int bottom, int right, const char* title) {
    Kit& k = K();
    Normalise(top, left, bottom, right);
    const bool titled = title != nullptr && title[0] != '\0';
    const int titleLength = titled ? static_cast<int>(strnlen(title, kScreenCols)) : 0;
    // A title wider than the window starts left of it (PrintAt clamps at column 1).
    const int titleColumn = ((left + 1) + (right + 1) + 1 - titleLength) / 2;
    // The saved area also covers a title that sticks out, so that closing takes it away.
    int saveLeft = left, saveRight = right;
    if (titled) {
        // titleColumn is 1-based and the saved bounds are 0-based. A window over columns 10..29
        // with a 4-letter title gives (10 + 29 + 1 - 4) / 2 = 18, so the title takes columns
        // 18..21, stored here as 17..20.
        const int first = detail::ClampCol(titleColumn);
        const int last = std::min(first + titleLength - 1, kScreenCols - 1);
        saveLeft = std::min(saveLeft, first);
        saveRight = std::max(saveRight, last);
    }
    Window* w = new (std::nothrow) Window;
    if (w == nullptr) return nullptr;
    const int rows = bottom - top + 1, cols = saveRight - saveLeft + 1;
    // Both steps that can run out of memory come before any drawing, so a failure returns null
    // with the screen and the window list unchanged.
    try {
        w->saved.resize(static_cast<size_t>(rows * cols * 2));
        k.windows.push_back(w);
    } catch (const std::bad_alloc&) {
        delete w;
        return nullptr;
    }
    w->top = top;
    w->left = saveLeft;
    w->bottom = bottom;
    w->right = saveRight;
    for (int r = 0; r < rows; ++r) {
        const int from = (top + r) * kScreenCols + saveLeft;
        // The buffer holds the characters of all rows first and their styles in the second half;
        // CloseWindow relies on this layout. The copy must be made before DrawBox overwrites the
        // shadow.
        std::memcpy(&w->saved[r * cols], k.chars + from, cols);
        std::memcpy(&w->saved[rows * cols + r * cols], k.styles + from, cols);
    }
    DrawBox(top + 1, left + 1, bottom + 1, right + 1, 1);
    // Comes after the frame, since it replaces part of the upper edge.
    if (titled) PrintAt(title, top + 1, titleColumn, 0, ' ', kStyleInverse);
    return w;
}

void CloseWindow(Window** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    Window* w = *handle;
    *handle = nullptr;
    Kit& k = K();
    auto it = std::find(k.windows.begin(), k.windows.end(), w);
    if (it == k.windows.end()) return;  // already closed through another copy of the handle
    k.windows.erase(it);

    const int rows = w->bottom - w->top + 1, cols = w->right - w->left + 1;
    const unsigned char* savedChars = w->saved.data();
    const unsigned char* savedStyles = w->saved.data() + rows * cols;
    // The difference method below needs an open screen that agrees with the shadow. Otherwise the
    // saved cells go straight into the shadow, and an open screen is then repainted in full.
    if (!k.open || k.dirty) {
        for (int r = 0; r < rows; ++r) {
            const int to = (w->top + r) * kScreenCols + w->left;
            std::memcpy(k.chars + to, savedChars + r * cols, cols);
            std::memcpy(k.styles + to, savedStyles + r * cols, cols);
        }
        if (k.open) RedrawScreen();
        delete w;
        return;
    }
    bool wrote = false;
    for (int r = 0; r < rows; ++r) {
        const int row = w->top + r;
        const int base = row * kScreenCols + w->left;
        int c = 0;
        while (c < cols) {
            const int s = r * cols + c;
            if (savedChars[s] == k.chars[base + c] && savedStyles[s] == k.styles[base + c]) {
                ++c;
                continue;
            }
            // One run per saved style; equal cells inside it are simply written again.
            const int start = c;
            const int style = savedStyles[s];
            while (c < cols && savedStyles[r * cols + c] == style) {
                // The shadow gets the saved cells first, because WriteRun below takes its text
                // from there.
                k.chars[base + c] = savedChars[r * cols + c];
                k.styles[base + c] = static_cast<uint8_t>(style);
                ++c;
            }
            GotoRowCol(row, w->left + start);
            SetStyle(style);
            WriteRun(reinterpret_cast<const char*>(k.chars + base + start), c - start);
            wrote = true;
        }
    }
    if (wrote) ResetStyle();
    delete w;
}

int ErrorBox(const char* message) {
    Kit& k = K();
    // The text is cut at 74 characters, which puts the left edge at column 75 - 74 = 1. A text of
    // 10 gives a box over 65..79 with the message in 67..76.
    char text[75];
    std::snprintf(text, sizeof text, "%s", message != nullptr ? message : "");
    const int len = static_cast<int>(std::strlen(text));
    Window* w = OpenWindow(22, 75 - len, 24, 79, "ERROR");
    PrintAt(text, 23, 77 - len, 0, ' ', kStyleAlert);
    int key;
    // Any other key sounds the bell again and keeps the box open; Escape is among them unless
    // SetErrorBoxEscape has enabled it.
    for (;;) {
        Beep();
        key = GetKey();
        if (key == KEY_F10 || key == kKeyCtrlEnter) break;
        if (key == kKeyEscape && k.errorBoxEscape) break;
    }
    CloseWindow(&w);
    // F10 alone gives 1; Ctrl-Enter and an accepted Escape both give 0.
    return key == KEY_F10 ? 1 : 0;
}

void SetErrorBoxEscape(bool escapeCloses) {
    // Neither ScreenOpen nor ScreenClose resets this, so it holds until the next call.
    K().errorBoxEscape = escapeCloses;
}

}  // namespace console
