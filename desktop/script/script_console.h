// The script console of a device window: the interpreter state and the runner of its chunks
// hang on the window's DeviceContext and are closed by the polling thread as it ends.
#pragma once

#include "desktop/engine/device_context.h"
#include "desktop/script/console_window.h"
#include "desktop/script/script_runner.h"
#include "desktop/script/script_state.h"

namespace tsltool::script {

// The global under which scripts find the window's own console object.
inline constexpr const char* kConsoleGlobal = "debugConsole";

// A window's state with the runner of its typed chunks and files; the runner goes first.
struct ScriptHost {
    explicit ScriptHost(engine::DeviceContext* context);
    ScriptState state;
    ScriptRunner runner{&state};
};

// Makes the host, binds `window` (may be null) as kConsoleGlobal and the context as the global
// `device`, and hands the host's end to the context. The window may use the host until it asks
// the thread to stop, never after.
ScriptHost* openScriptHost(engine::DeviceContext* context, ConsoleWindow* window);
// The same, for callers that only run chunks on their own thread.
ScriptState* openScriptConsole(engine::DeviceContext* context, ConsoleWindow* window);
// Closes the host the context holds, if any (the polling thread calls this at its end).
void closeScriptConsole(engine::DeviceContext* context);

}  // namespace tsltool::script
