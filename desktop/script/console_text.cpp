/*
 * Puts the new line first and cuts the old text at its end, so the oldest output is lost first.
 */
#include "desktop/script/console_text.h"

namespace tsltool::script {

std::string PrependConsoleLine(std::string_view oldText, std::string_view line) {
    // The new line itself is never cut.
    const std::string_view kept = oldText.substr(0, kConsoleTextLimit);
    std::string text;
    text.reserve(line.size() + 2 + kept.size());
    text.append(line);
    text.append("\r\n");
    text.append(kept);
    return text;
}

}  // namespace tsltool::script
