// The script console of a device window: the interpreter state hangs on the window's
// DeviceContext and is closed by the polling thread as it ends.
#pragma once

#include "desktop/engine/device_context.h"
#include "desktop/script/console_window.h"
#include "desktop/script/script_state.h"

namespace tsltool::script {

// The global under which scripts find the window's own console object.
inline constexpr const char* kConsoleGlobal = "debugConsole";

// Makes the state, binds `window` (may be null) as kConsoleGlobal and hands the state's end to
// the context. The window may use the state until it asks the thread to stop, never after.
ScriptState* openScriptConsole(engine::DeviceContext* context, ConsoleWindow* window);
// Closes the state the context holds, if any (the polling thread calls this at its end).
void closeScriptConsole(engine::DeviceContext* context);

}  // namespace tsltool::script
