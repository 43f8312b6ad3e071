// TslTool: the frame, until the user quits; the exit status is the quit's.
// "tsltool FILE.tsd" restores that desktop file once the frame shows.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "desktop/ui/about_box.h"
#include "desktop/ui/app_texts.h"
#include "desktop/ui/main_window.h"
#include "version/program_version.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it needs no display.
    for (int i = 1; i < argc; ++i) {
        if (version::IsVersionOption(argv[i])) {
            std::fputs(version::VersionLine("tsltool").c_str(), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Tessaly R&D");
    QApplication::setApplicationName(tsltool::kTitleText);
    QApplication::setWindowIcon(tsltool::AppIcon());
    // The frame quits through its menu or its close box, never because an About box closed.
    QApplication::setQuitOnLastWindowClosed(false);
    auto* frame = new tsltool::mainWndClass;
    frame->show();
    const QStringList args = QApplication::arguments();
    if (args.size() > 1) {
        const QString desktop = args.at(1);
        QTimer::singleShot(0, frame, [frame, desktop] { frame->restoreDesktopFile(desktop); });
    }
    const int status = QApplication::exec();
    delete frame;  // closes the device windows and keeps the recent connections
    return status;
}
