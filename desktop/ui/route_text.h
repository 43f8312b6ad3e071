// Routes as the settings pages show and read them: drop numbers joined by ",".
#pragma once
#include <string>
#include <string_view>

#include "desktop/ui/connection_settings.h"

namespace tsltool {

enum class RouteTextError { kNone, kBoundary, kTooLong };

// Empty parts are skipped; a part that is not a number counts as 0. On success *route holds
// the drops followed by -1.
RouteTextError ParseRouteText(std::string_view text, Route* route);
// The drops joined by "," without spaces.
std::string FormatRoute(const Route& route);

// The message of a refused route text (the caption is kBoundaryErrorCaption).
inline constexpr const char* kBoundaryErrorCaption = "Boundary Error";
const char* RouteTextMessage(RouteTextError error);

}  // namespace tsltool
