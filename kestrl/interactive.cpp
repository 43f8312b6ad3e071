#include "kestrl/interactive.h"

#include <cstdio>

#include "console/console.h"
#include "fieldbus/link.h"
#include "kestrl/module_id.h"
#include "kestrl/register_viewer.h"
#include "kestrl/viewer_idle.h"
#include "kestrl/viewer_state.h"

namespace kestrl {

constexpr const char* kRelease = "31Oct2011";

int RunInteractiveOn(ViewerOptions* o, platform::ConsoleDevice* device) {
    SetViewerOptions(o);
    if (!console::ScreenOpen(device)) {
        // Without a terminal nothing could be shown nor typed.
        std::printf("KESTRL needs a terminal for the register viewer.\n");
        fieldbus::CloseLink(o->handle);
        return 1;
    }
    console::PrintAt("SY/MAX Register Viewer", 1, 1, 80, ' ', console::kPrintCentre);
    console::PrintAt("Tessaly R&D", 2, 1, 0, ' ', 0);
    console::PrintAt(kRelease, 2, 60, 20, ' ', console::kPrintRight);
    // A run starts with no Escape pending: the idle callback would abort the first reads.
    Viewer().escapePending = false;
    o->abortFlag = 0;
    fieldbus::SetIdleCallback(o->handle, ViewerIdle, 0);
    ShowModuleId();
    RegisterViewer(o->firstRegister, o->count);
    console::ScreenClose();
    fieldbus::CloseLink(o->handle);
    return 1;
}

int RunInteractive(ViewerOptions* o) {
    return RunInteractiveOn(o, nullptr);
}

}  // namespace kestrl
