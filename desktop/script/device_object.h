// What scripts see as the global `device`: the window's device, reached through the polling
// thread's read and write jobs on the route the window shows (never a connection of its own).
//
//   device:read(kind, first, count)   -> a table of `count` values, or nil and the status text
//   device:write(kind, first, values) -> true, or nil and the status text
//
// `kind` is "0x", "1x", "3x" or "4x" (or the number 0, 1, 3, 4); `first` is the register number
// as the register editor shows it (1 to 65536). Coils read as 0 and 1 and are written from
// numbers or booleans; registers are 0 to 65535 (a negative value down to -32768 is written as
// its 16-bit two's complement). Only 0x and 4x can be written.
#pragma once

#include "desktop/engine/device_context.h"

namespace tsltool::script {

class ScriptState;

// The global name of the object.
inline constexpr const char* kDeviceGlobal = "device";

// Makes `context` reachable as kDeviceGlobal. The state must be closed before the context goes
// (the polling thread closes it first at its end). The functions wait for their job, so they
// serve scripts that run on a ScriptRunner; elsewhere they raise a script error.
void bindDevice(ScriptState* state, engine::DeviceContext* context);

}  // namespace tsltool::script
