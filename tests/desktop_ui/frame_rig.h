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

#include "desktop/engine/poll_device.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_editor.h"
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

// The key that a character of a test's key script stands for: Return, Escape, the arrows,
// Minus, Backspace and F9; Qt::Key_unknown for any other character.
inline Qt::Key ScriptKey(QChar c) {
    switch (c.toLatin1()) {
        case '\n':
            return Qt::Key_Return;
        case '[':
            return Qt::Key_Escape;
        case '^':
            return Qt::Key_Up;
        case 'v':
            return Qt::Key_Down;
        case '>':
            return Qt::Key_Right;
        case '<':
            return Qt::Key_Left;
        case '-':
            return Qt::Key_Minus;
        case '\b':
            return Qt::Key_Backspace;
        case '~':
            return Qt::Key_F9;
        default:
            return Qt::Key_unknown;
    }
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

    // The simulator with these arguments, writing its memory to a file of its own when it stops
    // (a new one each time, so that a test never reads an earlier run's).
    bool startDumpingSimulator(const QStringList& extra = {}) {
        dump = dir.filePath(QString("memory%1.txt").arg(++dumps));
        std::vector<std::string> args{"--dump", dump.toStdString()};
        for (const QString& a : extra)
            args.push_back(a.toStdString());
        return startSimulator(args);
    }

    // Stops the simulator and returns the memory it wrote, or "devsim failed".
    QString stopAndDump() {
        if (sim->Stop() != 0) return "devsim failed";
        return ReadAll(dump);
    }

    // Clicks the page's Connect and returns the register editor it shows once its first row
    // has been read and it holds the focus; nullptr when that does not happen or an error box
    // showed.
    tsltool::regEditWndClass* connectEditor(tsltool::SettingsPage* page) {
        QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        auto* editor = qobject_cast<tsltool::regEditWndClass*>(device->container()->shownChild());
        if (editor == nullptr || !shown.isEmpty()) return nullptr;
        // The first row has been read: its value cell shows no dashes.
        if (!QTest::qWaitFor([editor] { return !editor->lineText(3).contains("---"); }, 5000))
            return nullptr;
        return QApplication::focusWidget() == editor ? editor : nullptr;
    }

    // Reads one holding register of unit 1 through the device window's polling thread; -1 when
    // the read failed or took over five seconds.
    int readHolding(int index) {
        const std::unique_ptr<engine::RegisterRequest> probe = readThroughPoller(index);
        return probe && probe->result == 0 ? probe->data.words[0] : -1;
    }

    // A read of one holding register of unit 1, queued on the device window's polling thread
    // and finished; nullptr when it has not finished within five seconds (the request is then
    // left to the thread, which may still write into it).
    std::unique_ptr<engine::RegisterRequest> readThroughPoller(int index) {
        auto probe = std::make_unique<engine::RegisterRequest>();
        probe->route[0] = 1;
        probe->route[1] = -1;
        probe->first = index;
        probe->count = 1;
        probe->busy = true;
        engine::submitRead(device->context(), probe.get());
        if (QTest::qWaitFor([&probe] { return !probe->busy.load(); }, 5000)) return probe;
        (void)probe.release();
        return nullptr;
    }

    // Waits until the device window's queued writes have gone out and been answered: each
    // cycle runs the read jobs before the write jobs, so a read queued once the write queue is
    // empty finishes after the write taken last. False after five seconds.
    bool settle() {
        engine::DeviceContext* context = device->context();
        const bool emptied = QTest::qWaitFor(
            [context] {
                std::lock_guard<std::mutex> guard(context->lock);
                return context->writeQueue.empty();
            },
            5000);
        return emptied && readThroughPoller(0) != nullptr;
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
    QString dump;                          // where the simulator writes its memory
    int dumps = 0;
};

}  // namespace testsupport
