// The demo's start files: TslTool's desktop file opens three windows that connect to a ticking
// simulator over Modbus TCP, RTU on COM8: and Sy/Max on COM10: and show its counting register,
// with the four simulator connections in the private settings; VELTSW's setup file names the
// simulator's Modbus TCP.
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>
#include <set>

#include "desktop/engine/device_context.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/desktop_file.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/recent_connections.h"
#include "devsim_process.h"
#include "veltsw/setup_record.h"

using namespace tsltool;

namespace {

// The window's first register once it has been read, or -1.
int FirstRegister(deviceWndClass* window) {
    // The lock covers both the flag and the value, so a register is never read while its context
    // is being updated. A window that has not read anything yet gives -1, which lets callers wait
    // for a result of 0 or more.
    engine::DeviceContext* c = window->context();
    std::lock_guard<std::mutex> lock(c->lock);
    return c->fresh[0] ? c->registers[0] : -1;
}

}  // namespace

class DemoFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void tsltoolDesktopConnectsThreeCountingWindows();
    void veltswSetupNamesTheSimulatorsModbusTcp();

  private:
    // Both tests write here under different file names, and the directory is removed together with
    // the test object.
    QTemporaryDir dir_;
};

void DemoFilesTest::tsltoolDesktopConnectsThreeCountingWindows() {
    QStringList shown;
    // Error texts go into a local list through a reference, so the sink is cleared again before
    // the list leaves scope.
    SetErrorSink([&shown](QWidget*, const QString&, const QString& text) { shown.append(text); });
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start(
        {"--tcp", "0", "--rtu", "pty", "--ascii", "pty", "--symax", "pty", "--tick", "4x:1"}));
    QVERIFY(sim.port > 0);
    // Each call takes the next pseudo-terminal path the simulator prints, so this list must keep
    // the order of the listeners above: RTU, ASCII, Sy/Max. The path is published in an
    // environment variable named after the port.
    for (const char* com : {"COM8", "COM9", "COM10"}) {
        std::string pty;
        QVERIFY(sim.NextLine(&pty));
        qputenv(com, QByteArray::fromStdString(pty));
    }
    const QString ini = dir_.filePath("tsltool.ini"), desktop = dir_.filePath("simulator.tsd");
    qputenv("TSLTOOL_SETTINGS", ini.toLocal8Bit());
    const auto run =
        testsupport::RunProgram({testsupport::BuiltProgram("tools/demo/tsltool_demo_desktop"),
                                 desktop.toStdString(), std::to_string(sim.port)},
                                10000, {"TSLTOOL_SETTINGS=" + ini.toStdString()});
    QCOMPARE(run.status, 0);

    {
        // The block ends the settings object's life before the main window is created.
        QSettings store(ini, QSettings::IniFormat);
        RecentConnections recent;
        QCOMPARE(recent.load(store), 4);
        std::set<int32_t> types;
        for (int i = 0; i < recent.count(); ++i)
            types.insert(recent.at(i).type);
        // A set drops duplicates, so four stored entries that yield these four types mean exactly
        // one connection of each type.
        QCOMPARE(types, (std::set<int32_t>{kModbusTcp, kModbusRtu, kModbusAscii, kSymax}));
        QCOMPARE(LoadDesktopFileValue(store), desktop);
    }

    auto frame = std::make_unique<mainWndClass>();
    frame->resize(1300, 1000);
    frame->show();
    frame->restoreDesktopFile(desktop);
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join("; ")));
    // Creation order makes the index of a window match the expected types below. Modbus ASCII is
    // stored among the connections but has no window.
    const QList<QMdiSubWindow*> subs = frame->mdiArea()->subWindowList(QMdiArea::CreationOrder);
    QCOMPARE(subs.size(), 3);
    const int32_t expected[] = {kModbusTcp, kModbusRtu, kSymax};
    for (int i = 0; i < 3; ++i) {
        auto* window = qobject_cast<deviceWndClass*>(subs[i]->widget());
        QVERIFY(window != nullptr);
        QCOMPARE(window->settings().type, expected[i]);
        QVERIFY2(window->connected(), qPrintable(subs[i]->windowTitle()));
        // A first value must have arrived before it can serve as the baseline. The second wait
        // then passes on any different value, for instance 18 after 17, so the step size does not
        // matter.
        QTRY_VERIFY_WITH_TIMEOUT(FirstRegister(window) >= 0, 10000);
        const int first = FirstRegister(window);
        QTRY_VERIFY2_WITH_TIMEOUT(FirstRegister(window) != first,
                                  qPrintable(subs[i]->windowTitle() + " does not count"), 10000);
    }
    // The frame and its windows go first, so that they no longer use their connections when the
    // pool is swept.
    frame.reset();
    ConnectionPool::instance().sweep();
    SetErrorSink(nullptr);
}

// No simulator runs here: the port is only a number passed to the tool and expected back in the
// file.
void DemoFilesTest::veltswSetupNamesTheSimulatorsModbusTcp() {
    const QString file = dir_.filePath("VELTSW.STP");
    const auto run = testsupport::RunProgram(
        {testsupport::BuiltProgram("tools/demo/veltsw_demo_setup"), file.toStdString(), "15020"},
        10000);
    QCOMPARE(run.status, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The size is checked first because the decoder receives a bare pointer and cannot tell how
    // many bytes follow it.
    QCOMPARE(bytes.size(), qsizetype{veltsw::kSetupBytes});
    const veltsw::SetupRecord setup =
        veltsw::DecodeSetup(reinterpret_cast<const uint8_t*>(bytes.constData()));
    QCOMPARE(setup.connectionType, uint16_t{veltsw::kConnectModbusTcp});
    QCOMPARE(veltsw::HostText(setup), std::string("127.0.0.1"));
    QCOMPARE(setup.tcpPort, uint16_t{15020});
    QCOMPARE(setup.route.count, uint16_t{1});
    QCOMPARE(setup.route.numbers[0], uint16_t{1});
}

QTEST_MAIN(DemoFilesTest)
#include "demo_files_test.moc"
