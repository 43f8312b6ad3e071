// File > Run Script: the frame hands a .lua file to the active window's script console.
#include <QFileDialog>

#include "desktop/script/console_panel.h"
#include "desktop/ui/app_texts.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"

namespace tsltool {

// The console is looked up before a file is asked for, so a window that has none is refused
// without a dialog. chooseScriptFile, when set, takes the place of the dialog. An empty path, as
// from a cancelled dialog, ends the command without a message. The console is shown before the
// script starts in it.
void mainWndClass::runScript() {
    deviceWndClass* device = activeDevice();
    script::ScriptConsolePanel* console = device != nullptr ? device->scriptConsole() : nullptr;
    if (console == nullptr) {
        ShowError(this, kTitleText, "The active window has no script console");
        return;
    }
    const QString path = chooseScriptFile
                             ? chooseScriptFile()
                             : QFileDialog::getOpenFileName(this, "Run Script", QString(),
                                                            "Lua scripts (*.lua);;All files (*)");
    if (path.isEmpty()) return;
    device->showScriptConsole();
    console->runFile(path);
}

}  // namespace tsltool
