#include "desktop/script/script_console.h"

#include <functional>
#include <memory>
#include <mutex>

#include "desktop/script/device_object.h"

namespace tsltool::script {

ScriptHost::ScriptHost(engine::DeviceContext* context) {
    bindDevice(&state, context);
}

ScriptHost* openScriptHost(engine::DeviceContext* context, ConsoleWindow* window) {
    auto* host = new ScriptHost(context);
    if (window != nullptr)
        host->state.bindConsole(kConsoleGlobal, std::make_shared<DebugConsole>(window));
    std::function<void()> previous;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        previous.swap(context->closeScriptState);
        context->closeScriptState = [host] { delete host; };
    }
    // A second open replaces the first host, closed outside the lock: a script of it may be
    // giving up a job under that lock.
    if (previous) previous();
    return host;
}

ScriptState* openScriptConsole(engine::DeviceContext* context, ConsoleWindow* window) {
    return &openScriptHost(context, window)->state;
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
