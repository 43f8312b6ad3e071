// One Lua 5.1 interpreter state of a device window: the standard libraries, the class
// "console" (no constructor for scripts) and the free functions and, or, xor, shl, shr.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/script/debug_console.h"

struct lua_State;

namespace tsltool::script {

class ScriptState {
  public:
    ScriptState();
    // Closes the state; every console object the scripts still hold is released.
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    // Makes `console` reachable by scripts as the global `name`; script errors are printed to
    // the last console bound this way.
    void bindConsole(const char* name, std::shared_ptr<DebugConsole> console);

    // Runs a chunk. A script error never escapes: its message is returned (and printed to the
    // bound console); success gives nothing.
    std::optional<std::string> run(std::string_view chunk, const char* chunkName = "=script");

    // The global `name` as a number, for callers and tests that read a script's result.
    std::optional<double> globalNumber(const char* name);

    lua_State* state() { return lua_; }

  private:
    lua_State* lua_;
    std::shared_ptr<DebugConsole> errorConsole_;
};

}  // namespace tsltool::script
