#include "platform/device_permission.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// The name of the group that owns the device; serial devices on Debian belong to dialout.
std::string GroupName(gid_t gid) {
    std::vector<char> buf(4096);
    group g{};
    group* found = nullptr;
    if (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found != nullptr)
        return found->gr_name;
    return "dialout";
}

}  // namespace

std::string DevicePermissionAdvice(const std::string& path) {
    if (::access(path.c_str(), R_OK | W_OK) == 0 || errno != EACCES) return "";
    struct stat st {};
    const std::string group = ::stat(path.c_str(), &st) == 0 ? GroupName(st.st_gid) : "dialout";
    // Short enough for VELTSW's error box with a device name of the usual length.
    return "No permission for " + path + ": join group " + group + ", then log in again";
}

}  // namespace platform
