// The interactive part of a KESTRL run: the register viewer on the open connection.
#pragma once
#include "kestrl/viewer_options.h"

namespace kestrl {

// Runs the viewer until the user leaves it; returns the process exit status.
int RunInteractive(ViewerOptions* o);

}  // namespace kestrl
