// Boxes, framed pop-up windows that put back what lay beneath them, and the error box.
#pragma once

namespace console {

// A window handle; null means no window.
struct Window;

// Draws a double-line frame (framed nonzero) or fills the rectangle with spaces; 1-based
// corners, style 0.
void DrawBox(int top, int left, int bottom, int right, int framed);
// Saves the covered cells, draws a framed box and the title (style 1, centred on the top
// row). Returns null when memory runs out; nothing is drawn then.
Window* OpenWindow(int top, int left, int bottom, int right, const char* title);
// Puts back what lay beneath the window and sets *handle to null; a null handle does nothing.
void CloseWindow(Window** handle);

// Shows the message (at most 74 characters are used) in a box titled "ERROR" on rows 22..24
// and beeps until F10, Ctrl-Enter or (when allowed) Escape. Returns 1 for F10, else 0.
int ErrorBox(const char* message);
// Whether Escape closes the error box (on by default).
void SetErrorBoxEscape(bool escapeCloses);

}  // namespace console
