// The register viewer's BINARY column as an editor of the bits themselves.
#pragma once
#include <cstdint>

namespace veltsw {

// Edits value shown as "0000 0000 0000 0000" at (row, column), 1-based: the cursor moves over
// the 16 bit positions only (Left, Right, Home, End), 0 and 1 overwrite the bit under it and
// move on, any other key that is not in ends is refused. Starts on the most significant bit;
// returns the key of ends that finished the edit (value is changed only by 0 and 1).
int EditBinaryField(uint16_t* value, int row, int column, const char* ends);

}  // namespace veltsw
