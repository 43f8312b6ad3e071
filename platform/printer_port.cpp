/*
 * Parses printer port names, allowing one trailing colon: "lpt3:" gives 3, while "LPT0" and
 * "LPT10" give 0.
 */
#include "platform/print_device.h"
#include "platform/text_compare.h"

namespace platform {

int PrinterPortNumber(const std::string& name) {
    std::string bare = name;
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    if (bare.size() != 4 || !EqualIgnoringCase(bare.substr(0, 3), "LPT") || bare[3] < '1' ||
        bare[3] > '9') {
        return 0;
    }
    return bare[3] - '0';
}

}  // namespace platform
