// The idle callback of the viewer's connection: watches the keyboard and turns the spinner
// while the link library waits for a reply.
#pragma once
#include <cstdint>

namespace kestrl {

// Returns 1 to let the wait go on, 0 to abort it (Escape).
int ViewerIdle(uintptr_t argument);

}  // namespace kestrl
