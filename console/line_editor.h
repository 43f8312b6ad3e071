// The line editor: edits one line of text in place on the screen under a set of accepted
// characters, until a terminating key.
#pragma once
#include <cstdint>

namespace console {

// Editor flags; the low three bits are the style of the field.
constexpr uint32_t kEditStyleMask = 0x00007;
constexpr uint32_t kEditCentre = 0x00020;        // with kEditPad: centre on exit
constexpr uint32_t kEditRight = 0x00040;         // with kEditPad: right-justify on exit
constexpr uint32_t kEditPad = 0x00080;           // pad with spaces on exit, no NUL
constexpr uint32_t kEditHidden = 0x00100;        // show fill characters instead of the text
constexpr uint32_t kEditKeepText = 0x00200;      // start from the buffer's text
constexpr uint32_t kEditAutoEnter = 0x00400;     // a full text ends as Enter
constexpr uint32_t kEditReplaceFirst = 0x00800;  // cursor at the start; first key replaces
constexpr uint32_t kEditUpper = 0x01000;         // a..z folded to upper case
constexpr uint32_t kEditBell = 0x02000;          // bell when the editor starts
constexpr uint32_t kEditQuiet = 0x04000;         // no bell on rejected keys
constexpr uint32_t kEditOverwrite = 0x10000;     // overwrite mode for this edit

// Edits the text in buffer (room for width + 1 characters) at (row, column), 1-based, in a
// field of width cells padded with fill. accepted is a character-set string (see charset.h);
// terminators is a plain string of key codes. Returns the key that ended the edit. On return
// the buffer holds the text, followed by NULs up to and including buffer[width], or (with
// kEditPad) padded with spaces to width without a NUL.
int EditLine(char* buffer, int row, int column, int width, int fill, const char* accepted,
             const char* terminators, uint32_t flags);

}  // namespace console
