// What the window tests of TslTool's frame share: the frame on the screen with its settings in a
// folder of the test's own and its error boxes caught, a simulator on Modbus TCP, a device window
// opened from the File menu with its settings page filled in, and a clean end that waits until
// the connection pool has let go of every connection.
#pragma once
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"

namespace testsupport {

// A file's bytes as Latin-1 text; empty when it cannot be read.
inline QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The holding registers below the simulator's fixed ones that a dump shows as non-zero, as
// "address=value" lines.
inline QStringList UserHolding(const QString& dump) {
    QStringList lines;
    static const QRegularExpression entry("^4x:(\\d+)=(\\d+)$",
                                          QRegularExpression::MultilineOption);
    for (auto it = entry.globalMatch(dump); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() < 8000) lines << m.captured(1) + "=" + m.captured(2);
    }
    return lines;
}

struct FrameRig {
    // From initTestCase: the error boxes land in `shown` instead of on the screen.
    bool prepare() {
        if (!dir.isValid()) return false;
        tsltool::SetErrorSink([this](QWidget*, const QString& caption, const QString& text) {
            shown.append({caption, text});
        });
        return true;
    }

    // From init: a new frame of this size, shown and active.
    bool showFrame(int width, int height) {
        qputenv("TSLTOOL_SETTINGS", dir.filePath("tsltool.ini").toLocal8Bit());
        shown.clear();
        frame = std::make_unique<tsltool::mainWndClass>();
        frame->resize(width, height);
        frame->show();
        if (!QTest::qWaitForWindowExposed(frame.get())) return false;
        frame->activateWindow();
        return QTest::qWaitForWindowActive(frame.get());
    }

    // From cleanup: the frame closed, the simulator stopped; false when the pool still holds a
    // connection after five seconds.
    bool close() {
        frame.reset();
        device = nullptr;
        if (sim) sim->Stop();
        sim.reset();
        tsltool::ConnectionPool& pool = tsltool::ConnectionPool::instance();
        for (int i = 0; i < 250 && (pool.sweep(), pool.size() > 0); ++i)
            QTest::qWait(20);
        return pool.size() == 0;
    }

    // The simulator on a free TCP port with these arguments.
    bool startSimulator(std::vector<std::string> args) {
        args.insert(args.begin(), {"--tcp", "0"});
        sim = std::make_unique<DevsimProcess>();
        return sim->Start(args) && sim->port > 0;
    }

    // A new device window from the File menu, its settings page showing with the host and this
    // port filled in; nullptr when no page shows.
    tsltool::SettingsPage* openPage(int port) {
        frame->action(tsltool::kCmdOpenConnection)->trigger();
        device = frame->activeDevice();
        auto* page = qobject_cast<tsltool::SettingsPage*>(device->container()->shownChild());
        if (page == nullptr) return nullptr;
        page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
        page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(port));
        return page;
    }

    QTemporaryDir dir;
    std::unique_ptr<tsltool::mainWndClass> frame;
    std::unique_ptr<DevsimProcess> sim;
    tsltool::deviceWndClass* device = nullptr;
    QList<QPair<QString, QString>> shown;  // caption, text of the error boxes
};

}  // namespace testsupport
