// Lua is linked as its C++ build: lua_error throws, so the std::string temporaries of these
// functions are destroyed when a script error unwinds through them.
#include "desktop/script/script_state.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <new>
#include <stdexcept>

#include "desktop/script/bit_functions.h"

namespace tsltool::script {

namespace {

// One string serves as the metatable's registry key, the type name luaL_checkudata demands and the
// global name of the class table, so the three cannot drift apart.
constexpr const char* kConsoleClass = "console";

using Binary = int32_t (*)(double, double);

// Exactly two numbers, as the registered signature (number, number) matches; anything else is
// a script error that names the call.
template <Binary function>
int BinaryFunction(lua_State* lua) {
    // lua_type is compared because lua_isnumber would also accept numeric strings: a call with "6"
    // and 3 ends in the error.
    if (lua_gettop(lua) != 2 || lua_type(lua, 1) != LUA_TNUMBER ||
        lua_type(lua, 2) != LUA_TNUMBER) {
        // Upvalue 1 is the name RegisterFunction stored with the closure.
        const char* name = lua_tostring(lua, lua_upvalueindex(1));
        return luaL_error(lua, "no match for function call '%s': it takes two numbers", name);
    }
    lua_pushnumber(lua, function(lua_tonumber(lua, 1), lua_tonumber(lua, 2)));
    return 1;
}

using ConsoleHandle = std::shared_ptr<DebugConsole>;

int ConsolePrint(lua_State* lua) {
    auto* handle = static_cast<ConsoleHandle*>(luaL_checkudata(lua, 1, kConsoleClass));
    if (lua_gettop(lua) != 2 || lua_type(lua, 2) != LUA_TSTRING)
        return luaL_error(lua, "no match for function call 'console:print': it takes one string");
    size_t length = 0;
    const char* text = lua_tolstring(lua, 2, &length);
    // A console bound as a null pointer makes print do nothing. The explicit length keeps text
    // with embedded NULs whole.
    if (*handle) (*handle)->print(std::string_view(text, length));
    return 0;
}

int ConsoleCollect(lua_State* lua) {
    auto* handle = static_cast<ConsoleHandle*>(luaL_checkudata(lua, 1, kConsoleClass));
    // Lua frees the block itself but runs no C++ destructor; without this call the shared console
    // would keep a reference for good.
    handle->~ConsoleHandle();
    return 0;
}

void RegisterFunction(lua_State* lua, const char* name, lua_CFunction function) {
    lua_pushstring(lua, name);
    lua_pushcclosure(lua, function, 1);
    lua_setglobal(lua, name);
}

// The class table is both the global "console" and the __index of every console object.
void RegisterConsoleClass(lua_State* lua) {
    luaL_newmetatable(lua, kConsoleClass);
    lua_newtable(lua);
    lua_pushcfunction(lua, ConsolePrint);
    lua_setfield(lua, -2, "print");
    // The table is pushed twice because lua_setglobal and lua_setfield each pop one copy.
    lua_pushvalue(lua, -1);
    lua_setglobal(lua, kConsoleClass);
    lua_setfield(lua, -2, "__index");
    lua_pushcfunction(lua, ConsoleCollect);
    lua_setfield(lua, -2, "__gc");
    lua_pop(lua, 1);
}

}  // namespace

ScriptState::ScriptState() : lua_(luaL_newstate()) {
    if (!lua_) throw std::bad_alloc();
    luaL_openlibs(lua_);
    RegisterConsoleClass(lua_);
    // "and" and "or" are Lua keywords, so scripts reach these two through the globals table, as in
    // _G["and"](6, 3).
    RegisterFunction(lua_, "and", BinaryFunction<BitAnd>);
    RegisterFunction(lua_, "or", BinaryFunction<BitOr>);
    RegisterFunction(lua_, "xor", BinaryFunction<BitXor>);
    RegisterFunction(lua_, "shl", BinaryFunction<ShiftLeft>);
    RegisterFunction(lua_, "shr", BinaryFunction<ShiftRight>);
}

ScriptState::~ScriptState() {
    lua_close(lua_);
}

void ScriptState::bindConsole(const char* name, std::shared_ptr<DebugConsole> console) {
    // Copied first, since the move below leaves the parameter empty.
    errorConsole_ = console;
    void* memory = lua_newuserdata(lua_, sizeof(ConsoleHandle));
    // The handle is constructed before the metatable is attached, so __gc never meets raw memory.
    new (memory) ConsoleHandle(std::move(console));
    luaL_getmetatable(lua_, kConsoleClass);
    lua_setmetatable(lua_, -2);
    lua_setglobal(lua_, name);
}

std::optional<std::string> ScriptState::run(std::string_view chunk, const char* chunkName) {
    int status = luaL_loadbuffer(lua_, chunk.data(), chunk.size(), chunkName);
    // A chunk that fails to load is not called. Either failure leaves one error value on the
    // stack, and values a successful chunk returns are dropped.
    if (status == 0) status = lua_pcall(lua_, 0, 0, 0);
    if (status == 0) return std::nullopt;
    // An error value can be a table, which gives the fixed text. The message is copied before the
    // pop, after which Lua may free the string.
    std::string message = lua_isstring(lua_, -1) ? lua_tostring(lua_, -1) : "script error";
    lua_pop(lua_, 1);
    if (errorConsole_) errorConsole_->print(message);
    return message;
}

std::optional<double> ScriptState::globalNumber(const char* name) {
    lua_getglobal(lua_, name);
    std::optional<double> value;
    if (lua_type(lua_, -1) == LUA_TNUMBER) value = lua_tonumber(lua_, -1);
    lua_pop(lua_, 1);
    return value;
}

}  // namespace tsltool::script
