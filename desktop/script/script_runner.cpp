#include "desktop/script/script_runner.h"

#include <lauxlib.h>
#include <lua.h>

#include <utility>

namespace tsltool::script {

namespace {

// Instructions between two looks at the stop flags: often enough that Escape acts at once,
// rare enough that a busy script does not slow down.
constexpr int kHookInstructions = 4096;

struct RunnerFlags {
    const std::atomic<bool>* interrupted;
    const std::atomic<bool>* closing;
};

// The flags of the script running on this thread, if any.
thread_local RunnerFlags current{nullptr, nullptr};

void StopHook(lua_State* lua, lua_Debug*) {
    if ((current.interrupted && current.interrupted->load()) ||
        (current.closing && current.closing->load()))
        luaL_error(lua, "%s", kScriptStoppedText);
}

}  // namespace

ScriptRunner::ScriptRunner(ScriptState* state) : state_(state) {
    lua_sethook(state_->state(), StopHook, LUA_MASKCOUNT, kHookInstructions);
}

ScriptRunner::~ScriptRunner() {
    closing_ = true;
    std::lock_guard<std::mutex> guard(startLock_);
    if (worker_.joinable()) worker_.join();
}

bool ScriptRunner::start(std::string chunk, std::string chunkName, std::function<void()> finished) {
    std::lock_guard<std::mutex> guard(startLock_);
    if (running_.load() || closing_.load()) return false;
    // The previous chunk has ended (running is clear): its thread only has to be collected.
    if (worker_.joinable()) worker_.join();
    interrupted_ = false;
    running_ = true;
    worker_ = std::thread([this, chunk = std::move(chunk), chunkName = std::move(chunkName),
                           finished = std::move(finished)] {
        current = {&interrupted_, &closing_};
        state_->run(chunk, chunkName.c_str());
        current = {nullptr, nullptr};
        running_ = false;
        if (finished) finished();
    });
    return true;
}

void ScriptRunner::interrupt() {
    if (running_.load()) interrupted_ = true;
}

bool ScriptRunner::closingOnThisThread() {
    return current.closing == nullptr || current.closing->load();
}

}  // namespace tsltool::script
