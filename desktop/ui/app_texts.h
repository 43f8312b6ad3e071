// Fixed texts of the desktop tool.
#pragma once

namespace tsltool {

inline constexpr const char* kTitleText = "Tessaly Desktop Tool";
inline constexpr const char* kVersionText = "2008Jan25";
// The maker's web address on the About box; a build may set another with TSLTOOL_WEB_ADDRESS.
#ifndef TSLTOOL_WEB_ADDRESS
#define TSLTOOL_WEB_ADDRESS "https://www.example.com/tessaly"
#endif
inline constexpr const char* kWebAddress = TSLTOOL_WEB_ADDRESS;

}  // namespace tsltool
