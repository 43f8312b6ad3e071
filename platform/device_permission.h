// Why this user may not open a device, said so that a person can fix it.
#pragma once
#include <string>

namespace platform {

// When the device at `path` exists but this user may not read and write it: a line naming the
// device, the cause and the remedy (the group to join). Empty when it may be opened, or when
// something else stands in the way (a missing device, another program holding it).
std::string DevicePermissionAdvice(const std::string& path);

}  // namespace platform
