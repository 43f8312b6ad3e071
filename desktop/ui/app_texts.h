// Fixed texts of the desktop tool.
#pragma once

namespace tsltool {

inline constexpr const char* kTitleText = "Tessaly Desktop Tool";
inline constexpr const char* kVersionText = "2008Jan25";
// The maker's web address on the About box, set by a build with TSLTOOL_WEB_ADDRESS; empty
// (the default) shows none.
#ifndef TSLTOOL_WEB_ADDRESS
#define TSLTOOL_WEB_ADDRESS ""
#endif
inline constexpr const char* kWebAddress = TSLTOOL_WEB_ADDRESS;

}  // namespace tsltool
