#include "platform/device_permission.h"

namespace platform {

// COM ports are open to every user of the machine: there is no group to join.
std::string DevicePermissionAdvice(const std::string&) {
    return "";
}

}  // namespace platform
