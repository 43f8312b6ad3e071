// The console window's text rule: the newest line on top, the old text cut to what the window
// hands back (16383 characters).
#pragma once
#include <string>
#include <string_view>

namespace tsltool::script {

constexpr size_t kConsoleTextLimit = 16383;

// line, CR LF, then at most kConsoleTextLimit characters of the old text.
std::string PrependConsoleLine(std::string_view oldText, std::string_view line);

}  // namespace tsltool::script
