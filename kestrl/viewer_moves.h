// Cursor, column and view movement of the viewer for one key, with the view kept inside the
// register range. Pure state changes: nothing is drawn or written here.
#pragma once
#include "kestrl/viewer_state.h"

namespace kestrl {

// Moves for the navigation keys (others change nothing), then keeps the view in range and,
// outside block mode, the block on the cursor row.
void ApplyMove(ViewerState* v, const ViewerOptions& o, int key);
// Puts the view back into range: first at least the minimum register, last row at most the
// highest register (the cursor follows its register while it stays on screen).
void KeepInRange(ViewerState* v, const ViewerOptions& o);

}  // namespace kestrl
