// The interactive part of a KESTRL run: the register viewer on the open connection.
#pragma once
#include "kestrl/viewer_options.h"

namespace platform {
class ConsoleDevice;
}

namespace kestrl {

// Runs the viewer until the user leaves it; returns the process exit status.
int RunInteractive(ViewerOptions* o);
// The same on the given console device (null: the process's terminal).
int RunInteractiveOn(ViewerOptions* o, platform::ConsoleDevice* device);

}  // namespace kestrl
