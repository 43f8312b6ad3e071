#include "desktop/script/debug_console.h"

namespace tsltool::script {

void DebugConsole::print(std::string_view text) {
    if (window_) window_->printLine(text);
}

}  // namespace tsltool::script
