// This build has no interactive register viewer yet: say so plainly instead of drawing a screen.
#include <cstdio>

#include "fieldbus/link.h"
#include "kestrl/interactive.h"

namespace kestrl {

int RunInteractive(ViewerOptions* o) {
    std::printf("The interactive register viewer is not available in this build.\n");
    fieldbus::CloseLink(o->handle);
    return 1;
}

}  // namespace kestrl
