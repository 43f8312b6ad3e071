#include "kestrl/viewer_idle.h"

#include "console/console.h"
#include "kestrl/viewer_state.h"
#include "platform/tick.h"

namespace kestrl {

namespace {
constexpr uint32_t kSpinnerStepMs = 100;
}

int ViewerIdle(uintptr_t) {
    ViewerOptions& o = Options();
    ViewerState& v = Viewer();
    if (v.escapePending) return 0;  // the library may ask again after an abort
    // Once a key waits in the queue it is left alone: polling again would reorder the queue.
    if (!o.abortFlag) {
        int key = console::PollKey();
        if (key != 0) {
            console::PushKey(key);
            o.abortFlag = 1;
            if (key == console::kKeyEscape) {
                v.escapePending = true;
                // Row 3 left of the module name: no register row is overwritten.
                console::PrintAt("Exiting...", 3, 1, 40, ' ', 5);
                console::FlushScreen();
                return 0;
            }
        }
    }
    // The library calls in about every 10 ms; the spinner only has to show that it is alive.
    const uint32_t now = platform::TickMs();
    if (now - v.spinnerTick < kSpinnerStepMs) return 1;
    v.spinnerTick = now;
    static const char kSpinner[] = "-\\|/";
    v.spinner = (v.spinner + 1) % 4;
    char c[2] = {kSpinner[v.spinner], '\0'};
    console::PrintAt(c, 1, 80, 1, ' ', 0);
    return 1;
}

}  // namespace kestrl
