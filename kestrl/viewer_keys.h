// One key of the viewer: the line editor on the current column, the writes it leads to, and
// the key's own action.
#pragma once

namespace kestrl {

// Reads and handles one key; returns false when the key was Escape (the screen ends).
bool HandleKey();

}  // namespace kestrl
