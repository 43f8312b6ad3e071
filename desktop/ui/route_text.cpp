#include "desktop/ui/route_text.h"

#include <cctype>
#include <cstdint>

namespace tsltool {
namespace {

// Leading blanks, a sign and the digits that follow, as a C program reads a number with atoi;
// the value saturates instead of overflowing.
int64_t ReadNumber(std::string_view part) {
    size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i])))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '-' || part[i] == '+')) negative = part[i++] == '-';
    int64_t value = 0;
    while (i < part.size() && std::isdigit(static_cast<unsigned char>(part[i]))) {
        if (value < (int64_t{1} << 40)) value = value * 10 + (part[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}

}  // namespace

RouteTextError ParseRouteText(std::string_view text, Route* route) {
    Route parsed;
    parsed.fill(-1);
    int n = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view part = text.substr(start, comma - start);
        start = comma + 1;
        if (part.empty()) continue;
        int64_t value = ReadNumber(part);
        if (value < 0 || value > 255) return RouteTextError::kBoundary;
        // A route holds 32 drops; a longer text is refused rather than cut to another route.
        if (n == kMaxRouteDrops) return RouteTextError::kTooLong;
        parsed[n++] = static_cast<int32_t>(value);
    }
    *route = parsed;
    return RouteTextError::kNone;
}

std::string FormatRoute(const Route& route) {
    std::string text;
    for (int i = 0, n = RouteLength(route); i < n; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(route[i]);
    }
    return text;
}

const char* RouteTextMessage(RouteTextError error) {
    switch (error) {
        case RouteTextError::kBoundary:
            return "Slave addresses must be between 0 and 255";
        case RouteTextError::kTooLong:
            return "A route holds at most 32 addresses";
        case RouteTextError::kNone:
            break;
    }
    return "";
}

}  // namespace tsltool
