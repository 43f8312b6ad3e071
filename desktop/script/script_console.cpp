#include "desktop/script/script_console.h"

#include <memory>
#include <mutex>

namespace tsltool::script {

ScriptState* openScriptConsole(engine::DeviceContext* context, ConsoleWindow* window) {
    auto* state = new ScriptState;
    if (window != nullptr)
        state->bindConsole(kConsoleGlobal, std::make_shared<DebugConsole>(window));
    std::lock_guard<std::mutex> guard(context->lock);
    // A second open replaces the first state, which is closed here.
    if (context->closeScriptState) context->closeScriptState();
    context->closeScriptState = [state] { delete state; };
    return state;
}

void closeScriptConsole(engine::DeviceContext* context) {
    std::function<void()> close;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        close.swap(context->closeScriptState);
    }
    if (close) close();
}

}  // namespace tsltool::script
