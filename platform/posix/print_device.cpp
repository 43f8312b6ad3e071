#include "platform/print_device.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

std::string ResolvePrinterName(const std::string& name) {
    const int n = PrinterPortNumber(name);
    if (n == 0) return name;
    const std::string var = "LPT" + std::to_string(n);
    if (const char* p = std::getenv(var.c_str()); p != nullptr && *p != '\0') return p;
    const std::string index = std::to_string(n - 1);
    std::error_code ec;
    for (const std::string& candidate : {"/dev/usb/lp" + index, "/dev/lp" + index}) {
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    // No printer: the open of this path fails and the caller reports it.
    return "/dev/lp" + index;
}

}  // namespace platform
