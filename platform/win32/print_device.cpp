#include "platform/print_device.h"

#include "platform/text_compare.h"

namespace platform {

// On Windows "LPTn:" is the parallel port device itself, opened as \\.\LPTn.
std::string ResolvePrinterName(const std::string& name) {
    std::string bare = name;
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    if (bare.size() != 4 || !EqualIgnoringCase(bare.substr(0, 3), "LPT") || bare[3] < '1' ||
        bare[3] > '9') {
        return name;
    }
    return "\\\\.\\LPT" + bare.substr(3);
}

}  // namespace platform
