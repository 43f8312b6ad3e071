// View > Traffic through the frame, against the simulator: the counters of a device that
// answers every read with an exception, Pause, one window shared by the windows of one
// connection, Save's file in the trace format, no listener once closed, and the list's bound.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <memory>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/wire_tap.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/settings_page.h"
#include "desktop/ui/traffic_window.h"
#include "devsim_process.h"

using namespace tsltool;

namespace {

const QRegularExpression kLine(
    "^\\d\\d:\\d\\d:\\d\\d\\.\\d{6} [<>!] [0-9A-F]{2}( [0-9A-F]{2})* \\| \\S.*$");

QAction* ViewItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

int OpenTrafficWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TrafficWindow*>(w) && w->isVisible()) ++n;
    return n;
}

}  // namespace

class TrafficWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void countsExceptionsOfTheSharedConnection();
    void listKeepsTheLastTenThousandLines();

  private:
    deviceWndClass* connectTo(int port);

    QTemporaryDir dir_;
    std::unique_ptr<mainWndClass> frame_;
    QStringList errors_;
};

void TrafficWindowTest::initTestCase() {
    QVERIFY(dir_.isValid());
    SetErrorSink([this](QWidget*, const QString&, const QString& text) { errors_ << text; });
}

void TrafficWindowTest::init() {
    qputenv("TSLTOOL_SETTINGS", dir_.filePath("tsltool.ini").toLocal8Bit());
    errors_.clear();
    frame_ = std::make_unique<mainWndClass>();
    frame_->resize(1000, 700);
    frame_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
}

void TrafficWindowTest::cleanup() {
    frame_.reset();
    ConnectionPool& pool = ConnectionPool::instance();
    for (int i = 0; i < 250 && (pool.sweep(), pool.size() > 0); ++i)
        QTest::qWait(20);
    QCOMPARE(pool.size(), size_t{0});
}

// A device window on the simulator through its TCP page, as a user connects it.
deviceWndClass* TrafficWindowTest::connectTo(int port) {
    frame_->action(kCmdOpenConnection)->trigger();
    deviceWndClass* device = frame_->activeDevice();
    auto* page = qobject_cast<SettingsPage*>(device->container()->shownChild());
    if (page == nullptr) return nullptr;
    page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(port));
    page->findChild<QLineEdit*>("editorRoute")->setText("1");
    page->findChild<QLineEdit*>("startRegister")->setText("100");
    page->findChild<QLineEdit*>("readCount")->setText("4");
    page->connectButton()->click();
    for (int i = 0; i < 800 && !device->connected() && errors_.isEmpty(); ++i)
        QTest::qWait(10);
    return device->connected() ? device : nullptr;
}

void TrafficWindowTest::countsExceptionsOfTheSharedConnection() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0", "--exception", "0-65535=2"}));
    deviceWndClass* first = connectTo(sim.port);
    QVERIFY2(first != nullptr, qPrintable(errors_.join("; ")));
    engine::WireTap* tap = first->connection()->wireTap();
    QVERIFY(tap != nullptr);
    QVERIFY(!tap->active());  // nothing listens before the window opens

    QAction* item = ViewItem(frame_->viewMenu(), "&Traffic");
    QVERIFY(item != nullptr);
    item->trigger();
    TrafficWindow* window = TrafficWindow::windowOf(first->connection());
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QVERIFY(tap->active());

    // Every read the editor makes is answered with exception 2.
    auto counters = [window] { return window->log().counters(); };
    QTRY_VERIFY_WITH_TIMEOUT(counters().replies >= 5, 10000);
    TrafficCounters c = counters();
    QCOMPARE(c.exceptions, c.replies);
    // At most the reads in flight differ: those not answered yet, and those sent before the
    // window began to listen whose replies it saw.
    QVERIFY(c.replies <= c.requests + 8);
    QVERIFY(c.requests <= c.replies + 8);
    QCOMPARE(c.timeouts, uint64_t{0});
    QCOMPARE(c.badChecks, uint64_t{0});
    QCOMPARE(c.droppedBytes, uint64_t{0});
    QTRY_VERIFY(window->countersText().contains(QString("Exceptions %1").arg(c.exceptions)));
    // The list shows the frames as trace lines, newest at the bottom, followed.
    QTRY_VERIFY(window->list()->document()->blockCount() >= 10);
    const QString last = window->list()->document()->lastBlock().text();
    QVERIFY2(kLine.match(last).hasMatch(), qPrintable(last));
    QScrollBar* bar = window->list()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled back, the list stays where the user put it while lines keep coming.
    bar->setValue(0);
    const int before = window->list()->document()->blockCount();
    QTRY_VERIFY(window->list()->document()->blockCount() > before);
    QCOMPARE(bar->value(), 0);

    // Pause: nothing more is taken while the device keeps being polled.
    QPushButton* pause = window->findChild<QPushButton*>("pause");
    pause->click();
    const uint64_t paused = counters().requests;
    QTest::qWait(400);
    QCOMPARE(counters().requests, paused);
    pause->click();
    QTRY_VERIFY(counters().requests > paused);

    // A second window on the same settings shares the connection, and its View > Traffic
    // shows the same traffic window.
    deviceWndClass* second = connectTo(sim.port);
    QVERIFY(second != nullptr);
    QCOMPARE(second->connection(), first->connection());
    QAction* again = ViewItem(frame_->viewMenu(), "&Traffic");
    QVERIFY(again != nullptr);
    again->trigger();
    QCOMPARE(TrafficWindow::windowOf(second->connection()), window);
    QCOMPARE(OpenTrafficWindows(), 1);

    // Save: every line the window holds, in the trace format.
    const QString path = dir_.filePath("traffic.txt");
    window->chooseSaveFile = [path] { return path; };
    window->findChild<QPushButton*>("save")->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join("; ")));
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 10);
    int exceptions = 0;
    for (const QString& line : lines) {
        QVERIFY2(kLine.match(line).hasMatch(), qPrintable(line));
        if (line.contains(" < ") && line.contains("| exception 2")) ++exceptions;
    }
    QVERIFY(exceptions > 0);
    // A file that cannot be made is reported and the window stays.
    window->chooseSaveFile = [this] { return dir_.filePath("no-such-dir/traffic.txt"); };
    window->findChild<QPushButton*>("save")->click();
    QCOMPARE(errors_.size(), 1);
    QVERIFY(errors_[0].contains("no-such-dir"));

    // Clear (paused, so that nothing comes in between) empties the list and the counters.
    pause->click();
    window->findChild<QPushButton*>("clear")->click();
    c = counters();
    QCOMPARE(c.requests + c.replies + c.exceptions, uint64_t{0});
    QCOMPARE(window->list()->toPlainText(), QString());
    QVERIFY(window->countersText().startsWith("Requests 0 "));
    // Closed: the tap has no listener any more.
    window->close();
    QTRY_VERIFY(TrafficWindow::windowOf(first->connection()) == nullptr);
    QVERIFY(!tap->active());
}

// Frames published straight into a connection's tap: the list holds the last 10,000 lines.
void TrafficWindowTest::listKeepsTheLastTenThousandLines() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0"}));
    engine::ModBusTCP connection("127.0.0.1", static_cast<uint16_t>(sim.port));
    QVERIFY(connection.isOpen());
    auto window = std::make_unique<TrafficWindow>(&connection, "bound", nullptr);
    traffic::FrameRecord record;
    record.direction = traffic::Direction::kSent;
    record.transport = traffic::Transport::kModbusTcp;
    const int fed = static_cast<int>(TrafficLog::kCapacity) + 5;
    for (int n = 0; n < fed; ++n) {
        record.bytes = {
            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
        connection.wireTap()->frames().publish(record);
        if (n == 3) window->refresh();  // some lines shown before the rest come
    }
    window->refresh();
    QTextDocument* document = window->list()->document();
    QCOMPARE(document->blockCount(), static_cast<int>(TrafficLog::kCapacity));
    QVERIFY(document->firstBlock().text().mid(16).startsWith("> 00 05 "));
    QVERIFY(document->lastBlock().text().mid(16).startsWith("> 27 14 "));
    QCOMPARE(window->log().size(), TrafficLog::kCapacity);
    window.reset();
    QVERIFY(!connection.wireTap()->active());
}

QTEST_MAIN(TrafficWindowTest)
#include "traffic_window_test.moc"
