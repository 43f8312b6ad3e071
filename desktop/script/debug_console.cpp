#include "desktop/script/debug_console.h"

#include <string>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tsltool::script {

void DebugConsole::print(std::string_view text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        if (window_) window_->printLine(text);
        return;
    }
    // A script on the console's worker thread: the line is handed to the user-interface thread,
    // which looks at the window only when it gets there.
    QMetaObject::invokeMethod(
        app,
        [window = window_, line = std::string(text)] {
            if (window) window->printLine(line);
        },
        Qt::QueuedConnection);
}

}  // namespace tsltool::script
