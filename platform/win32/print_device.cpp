#include "platform/print_device.h"

namespace platform {

// On Windows "LPTn:" is the parallel port device itself, opened as \\.\LPTn.
std::string ResolvePrinterName(const std::string& name) {
    const int n = PrinterPortNumber(name);
    return n == 0 ? name : "\\\\.\\LPT" + std::to_string(n);
}

}  // namespace platform
