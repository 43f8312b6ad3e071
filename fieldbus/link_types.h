// Types of the link library that callers see: connection kinds, routes, the idle callback.
#pragma once
#include <cstdint>

namespace fieldbus {

enum LinkKind : uint32_t {
    LINK_SYMAX = 1,
    LINK_GATEWAY = 2,
    LINK_SA85 = 3,
    LINK_SFI610 = 4,
    LINK_MODBUS_RTU = 5,
    LINK_MODBUS_ASCII = 6,
    LINK_MODBUS_TCP = 8,
    LINK_MODBUS_RTU_TCP = 9,
};

constexpr int kMaxRouteDrops = 8;

// The drops a message travels through. For Modbus kinds `count` holds the slave address.
struct Route {
    uint16_t count = 0;
    uint16_t drops[kMaxRouteDrops] = {};
};

// Called at every step of a wait for a reply; returning 0 aborts the wait.
using IdleCallback = int (*)(uintptr_t argument);

struct LinkHandle;

}  // namespace fieldbus
