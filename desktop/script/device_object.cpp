// Lua is linked as its C++ build: luaL_error throws, so the job of a call that fails its checks
// is freed by its unique_ptr on the way out.
#include "desktop/script/device_object.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "desktop/engine/status_codes.h"
#include "desktop/script/script_runner.h"
#include "desktop/script/script_state.h"
#include "platform/event.h"

namespace tsltool::script {

namespace {

// The registry name of the metatable: bindDevice creates it and ContextOf checks against it, so
// both must use this constant.
constexpr const char* kDeviceClass = "device";
// How often a script waiting for its job looks whether its window is closing.
constexpr int kClosingLookMs = 50;
constexpr int32_t kRegisterCount = engine::kCacheEntries;

// Argument 1 is the object before the colon. Anything other than a device userdata, as in
// device.read("4x", 1, 1), raises an error inside luaL_checkudata.
engine::DeviceContext* ContextOf(lua_State* lua, const char* call) {
    auto** slot = static_cast<engine::DeviceContext**>(luaL_checkudata(lua, 1, kDeviceClass));
    if (*slot == nullptr) luaL_error(lua, "%s: the device is gone", call);
    return *slot;
}

// "0x", "1x", "3x", "4x" or 0, 1, 3, 4 as an engine kind.
int32_t KindArgument(lua_State* lua, const char* call) {
    int digit = -1;
    // lua_type is used because lua_isnumber would also accept a string of digits; the string "3"
    // is refused while the number 3 passes.
    if (lua_type(lua, 2) == LUA_TNUMBER) {
        const lua_Number n = lua_tonumber(lua, 2);
        if (n == 0 || n == 1 || n == 3 || n == 4) digit = static_cast<int>(n);
    } else if (lua_type(lua, 2) == LUA_TSTRING) {
        const char* text = lua_tostring(lua, 2);
        // The length is tested first, since strchr also finds the terminating zero and would
        // accept an empty string.
        if (std::strlen(text) == 2 && (text[1] == 'x' || text[1] == 'X') &&
            std::strchr("0134", text[0]) != nullptr)
            digit = text[0] - '0';
    }
    switch (digit) {
        case 0:
            return engine::kKindCoils;
        case 1:
            return engine::kKindInputs;
        case 3:
            return engine::kKindInputRegisters;
        case 4:
            return engine::kKindHolding;
        default:
            return luaL_error(lua, "%s: the kind is \"0x\", \"1x\", \"3x\" or \"4x\"", call);
    }
}

bool IsWhole(lua_Number n) {
    return n == static_cast<lua_Number>(static_cast<long long>(n));
}

// The register number at `index` (1 to 65536) as a 0-based address.
int32_t FirstArgument(lua_State* lua, int index, const char* call) {
    if (lua_type(lua, index) != LUA_TNUMBER || !IsWhole(lua_tonumber(lua, index)) ||
        lua_tonumber(lua, index) < 1 || lua_tonumber(lua, index) > kRegisterCount)
        luaL_error(lua, "%s: the first register is a number from 1 to %d", call, kRegisterCount);
    // Register 1 becomes address 0 and register 65536 becomes 65535.
    return static_cast<int32_t>(lua_tonumber(lua, index)) - 1;
}

// Takes the count as a Lua number so that it is checked before it is narrowed. `first` is 0-based:
// with 65536 registers, address 65535 leaves room for a count of 1 only.
void CheckCount(lua_State* lua, lua_Number count, int32_t first, const char* call) {
    if (!IsWhole(count) || count < 1 || count > kRegisterCount - first)
        luaL_error(lua, "%s: from register %d, 1 to %d registers", call, first + 1,
                   kRegisterCount - first);
}

// Pushes the two results of a failed request, so its callers return 2. A device failure is thus a
// value the script can test, while wrong arguments raise an error.
void PushStatus(lua_State* lua, engine::DeviceContext* context, int32_t status) {
    lua_pushnil(lua);
    lua_pushstring(lua, context->connection->statusText(status));
}

void JobDone(intptr_t user, intptr_t, int32_t) {
    reinterpret_cast<platform::Event*>(user)->Set();
}

// Hands the job to the polling thread and waits until it has finished. False when the window
// closed meanwhile: the job is then taken back from its queue (the thread is ending and will
// not run it) and the script ends. A job the thread has already taken is waited for; its
// request's timeout bounds that.
bool RunJob(engine::DeviceContext* context, engine::RegisterRequest* job, bool write) {
    // The event lives on this stack frame and the job points to it. The function may therefore
    // return only after the callback has run or the job has been taken out of its queue.
    platform::Event done(platform::Event::kManual);
    job->callback = JobDone;
    job->user = reinterpret_cast<intptr_t>(&done);
    job->started = false;
    // Stored last and with release order: a thread that reads the flag with acquire order also
    // sees the fields set above.
    job->busy.store(true, std::memory_order_release);
    if (write)
        engine::submitWrite(context, job);
    else
        engine::submitRead(context, job);
    while (!done.WaitFor(kClosingLookMs)) {
        if (!ScriptRunner::closingOnThisThread()) continue;
        // Search and removal happen under one hold of the context's lock, so the job cannot be
        // taken from the queue in between by a thread that holds the same lock.
        std::lock_guard<std::mutex> guard(context->lock);
        auto& queue = write ? context->writeQueue : context->readQueue;
        auto at = std::find(queue.begin(), queue.end(), job);
        // Not in the queue means already taken: the job's memory is still in use, so the loop
        // keeps waiting for the callback.
        if (at != queue.end()) {
            queue.erase(at);
            return false;
        }
    }
    return true;
}

std::unique_ptr<engine::RegisterRequest> NewJob(engine::DeviceContext* context, int32_t kind,
                                                int32_t first, int32_t count) {
    auto job = std::make_unique<engine::RegisterRequest>();
    job->kind = kind;
    job->first = first;
    job->count = count;
    // The route is copied into the job, so a later change of the context's route does not alter a
    // request that is already queued.
    std::lock_guard<std::mutex> guard(context->lock);
    std::copy(context->route, context->route + engine::kRouteEntries, job->route);
    job->multiple = context->multipleWrite(count);
    return job;
}

int DeviceRead(lua_State* lua) {
    constexpr const char* call = "device:read";
    engine::DeviceContext* context = ContextOf(lua, call);
    const int32_t kind = KindArgument(lua, call);
    const int32_t first = FirstArgument(lua, 3, call);
    if (lua_type(lua, 4) != LUA_TNUMBER) luaL_error(lua, "%s: the count is a number", call);
    CheckCount(lua, lua_tonumber(lua, 4), first, call);
    const auto count = static_cast<int32_t>(lua_tonumber(lua, 4));
    // Also true on a thread that has no runner. Testing it before a job is made turns such a call
    // into a script error instead of a queued request.
    if (ScriptRunner::closingOnThisThread())
        luaL_error(lua, "%s: only a script run from the console reaches the device", call);
    auto job = NewJob(context, kind, first, count);
    if (!RunJob(context, job.get(), false)) luaL_error(lua, "%s", kScriptStoppedText);
    // From here on the job has finished, so its result and data can be read without the lock.
    if (job->result != engine::kStatusOk) {
        PushStatus(lua, context, job->result);
        return 2;
    }
    const bool bits = kind == engine::kKindCoils || kind == engine::kKindInputs;
    lua_createtable(lua, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Each pass pushes one value and lua_rawseti pops it, leaving the table on top. Lua tables
        // count from 1, so address `first` lands at index 1.
        lua_pushnumber(lua, bits ? job->data.bits[i] : job->data.words[i]);
        lua_rawseti(lua, -2, i + 1);
    }
    return 1;
}

int DeviceWrite(lua_State* lua) {
    constexpr const char* call = "device:write";
    engine::DeviceContext* context = ContextOf(lua, call);
    const int32_t kind = KindArgument(lua, call);
    if (kind != engine::kKindCoils && kind != engine::kKindHolding)
        luaL_error(lua, "%s: only 0x and 4x can be written", call);
    const int32_t first = FirstArgument(lua, 3, call);
    if (lua_type(lua, 4) == LUA_TNUMBER || lua_type(lua, 4) == LUA_TBOOLEAN) {
        // One value need not be wrapped in a table.
        lua_createtable(lua, 1, 0);
        // Argument 4 is replaced by a table holding the value, so the length check and the loop
        // below serve both forms.
        lua_pushvalue(lua, 4);
        lua_rawseti(lua, -2, 1);
        lua_replace(lua, 4);
    }
    if (lua_type(lua, 4) != LUA_TTABLE)
        luaL_error(lua, "%s: the values are a table of numbers", call);
    // An empty table has length 0 and is refused by CheckCount.
    const auto count = static_cast<lua_Number>(lua_objlen(lua, 4));
    CheckCount(lua, count, first, call);
    if (ScriptRunner::closingOnThisThread())
        luaL_error(lua, "%s: only a script run from the console reaches the device", call);
    auto job = NewJob(context, kind, first, static_cast<int32_t>(count));
    // All values are checked before the job is queued, so a bad last value raises an error with
    // nothing written. A hole in the table reads as nil and fails the type test.
    for (int32_t i = 0; i < job->count; ++i) {
        lua_rawgeti(lua, 4, i + 1);
        const int type = lua_type(lua, -1);
        const lua_Number n =
            type == LUA_TBOOLEAN ? (lua_toboolean(lua, -1) ? 1 : 0) : lua_tonumber(lua, -1);
        // Popped on every pass, since a write may hold thousands of values and the Lua stack would
        // overflow; `type` and `n` keep what the checks need.
        lua_pop(lua, 1);
        if (kind == engine::kKindCoils) {
            // The type test is needed beside the range test: lua_tonumber turns the string "1"
            // into 1 and a nil into 0.
            if ((type != LUA_TNUMBER && type != LUA_TBOOLEAN) || (n != 0 && n != 1))
                luaL_error(lua, "%s: value %d is not 0, 1, true or false", call, i + 1);
            job->data.bits[i] = static_cast<uint8_t>(n);
        } else {
            if (type != LUA_TNUMBER || !IsWhole(n) || n < -32768 || n > 65535)
                luaL_error(lua, "%s: value %d is not a whole number from -32768 to 65535", call,
                           i + 1);
            // Goes through int32_t because converting a negative double straight to an unsigned
            // type is undefined: -1 is stored as 65535 and -32768 as 32768.
            job->data.words[i] = static_cast<uint16_t>(static_cast<int32_t>(n));
        }
    }
    if (!RunJob(context, job.get(), true)) luaL_error(lua, "%s", kScriptStoppedText);
    if (job->result != engine::kStatusOk) {
        PushStatus(lua, context, job->result);
        return 2;
    }
    lua_pushboolean(lua, 1);
    return 1;
}

}  // namespace

void bindDevice(ScriptState* state, engine::DeviceContext* context) {
    lua_State* lua = state->state();
    // Pushes the metatable in either case but returns 0 when the state already has it, so a second
    // bind skips the setup and only makes a new object.
    if (luaL_newmetatable(lua, kDeviceClass)) {
        lua_newtable(lua);
        lua_pushcfunction(lua, DeviceRead);
        lua_setfield(lua, -2, "read");
        lua_pushcfunction(lua, DeviceWrite);
        lua_setfield(lua, -2, "write");
        lua_setfield(lua, -2, "__index");
        // The metatable is not the scripts' to change or read.
        lua_pushboolean(lua, 0);
        lua_setfield(lua, -2, "__metatable");
    }
    // The userdata holds just the pointer. Lua frees that slot, never the context, which is why
    // the context has to outlive the state.
    auto** slot =
        static_cast<engine::DeviceContext**>(lua_newuserdata(lua, sizeof(engine::DeviceContext*)));
    *slot = context;
    // lua_setmetatable pops the table it sets, so a copy is pushed. lua_setglobal then takes the
    // userdata and the last pop removes the metatable, leaving the stack as it was.
    lua_pushvalue(lua, -2);
    lua_setmetatable(lua, -2);
    lua_setglobal(lua, kDeviceGlobal);
    lua_pop(lua, 1);
}

}  // namespace tsltool::script
