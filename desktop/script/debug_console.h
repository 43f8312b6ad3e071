// What scripts see as the class "console": a handle on one console window. The window may go
// before the scripts' last reference does; printing then does nothing.
#pragma once
#include <string_view>

#include <QPointer>

#include "desktop/script/console_window.h"

namespace tsltool::script {

class DebugConsole {
  public:
    explicit DebugConsole(ConsoleWindow* window) : window_(window) {}
    // Any thread may print: a line printed off the user-interface thread reaches the window
    // through its event loop, in the order printed.
    void print(std::string_view text);

  private:
    QPointer<ConsoleWindow> window_;
};

}  // namespace tsltool::script
