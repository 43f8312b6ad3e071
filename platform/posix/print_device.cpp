#include "platform/print_device.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/text_compare.h"

namespace platform {

std::string ResolvePrinterName(const std::string& name) {
    std::string bare = name;
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    if (bare.size() != 4 || !EqualIgnoringCase(bare.substr(0, 3), "LPT") || bare[3] < '1' ||
        bare[3] > '9') {
        return name;
    }
    const std::string var = "LPT" + bare.substr(3);
    if (const char* p = std::getenv(var.c_str()); p != nullptr && *p != '\0') return p;
    const std::string index(1, static_cast<char>(bare[3] - 1));
    std::error_code ec;
    for (const std::string& candidate : {"/dev/usb/lp" + index, "/dev/lp" + index}) {
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    // No printer: the open of this path fails and the caller reports it.
    return "/dev/lp" + index;
}

}  // namespace platform
