// The register editor against the simulator over Modbus TCP: typed runs written as one request
// or split, the CSV dump with hidden columns, the LCD screenshot and the View menu kind switch.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

#include "desktop/engine/poll_device.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/connection_settings.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_editor.h"
#include "devsim_process.h"
#include "tools/devsim/lcd_picture.h"

using namespace tsltool;

namespace {

// One device window's worth: a connection from the pool, a context, its polling thread and the
// editor on top.
struct EditorRig {
    bool start(int port, bool noMultiWrites, bool noSingleWrites) {
        ConnectionSettings s = DefaultSettings();
        s.magic = kSettingsMagic;
        s.type = kModbusTcp;
        SetText(&s.host, "127.0.0.1");
        s.tcpPort = port;
        connection = ConnectionPool::instance().acquire(s);
        if (connection == nullptr) return false;
        context = engine::newDeviceContext();
        context->connection = connection;
        context->releaseConnection = [](engine::PLCConnection*) {};
        context->route[0] = 1;
        context->route[1] = -1;
        context->kind = engine::kKindHolding;
        context->polling = true;
        context->noMultiWrites = noMultiWrites;
        context->noSingleWrites = noSingleWrites;
        std::snprintf(context->title, sizeof context->title, "sim");
        thread = engine::startPolling(context);
        editor = std::make_unique<regEditWndClass>(context);
        editor->resize(700, 400);
        editor->show();
        return true;
    }
    ~EditorRig() {
        editor.reset();
        if (context != nullptr) engine::requestStop(context);
        if (thread.joinable()) thread.join();
        if (connection != nullptr) ConnectionPool::instance().release(connection);
        ConnectionPool::instance().sweep();
    }
    bool writesTaken() {
        std::lock_guard<std::mutex> guard(context->lock);
        return context->writeQueue.empty();
    }
    void type(const QString& keys) {
        for (QChar c : keys) {
            if (c == 'v')
                QTest::keyClick(editor.get(), Qt::Key_Down);
            else if (c == '>')
                QTest::keyClick(editor.get(), Qt::Key_Right);
            else if (c == '\n')
                QTest::keyClick(editor.get(), Qt::Key_Return);
            else
                QTest::keyClick(editor.get(), static_cast<Qt::Key>(c.toLatin1()));
        }
    }

    engine::PLCConnection* connection = nullptr;
    engine::DeviceContext* context = nullptr;
    std::thread thread;
    std::unique_ptr<regEditWndClass> editor;
};

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

}  // namespace

class RegisterEditorTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        SetErrorSink([this](QWidget*, const QString&, const QString& text) { shown_ << text; });
    }
    void init() { shown_.clear(); }
    void runOfThreeIsOneRequest_data();
    void runOfThreeIsOneRequest();
    void csvDumpWithHiddenColumns();
    void lcdScreenshotMatchesThePicture();
    void viewMenuSwitchesTheKind();
    void repaintsOnlyRowsThatChanged();

  private:
    QTemporaryDir dir_;
    QStringList shown_;
};

void RegisterEditorTest::runOfThreeIsOneRequest_data() {
    QTest::addColumn<bool>("noMultiWrites");
    QTest::newRow("multi-register write") << false;
    QTest::newRow("single writes") << true;
}

// Register 12 refuses every request that touches it: one multi-register request for 10..12
// leaves 10 and 11 unwritten, three single writes get 10 and 11 through.
void RegisterEditorTest::runOfThreeIsOneRequest() {
    QFETCH(bool, noMultiWrites);
    const QString dump = dir_.filePath(noMultiWrites ? "single.dump" : "multi.dump");
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0", "--exception", "12=2", "--dump", dump.toStdString()}));
    EditorRig rig;
    QVERIFY(rig.start(sim.port, noMultiWrites, false));
    // Go to address 10, two columns right to the value column, then 123 v 45 v 67 Enter.
    rig.type("10\n>>123v45v67\n");
    QCOMPARE(rig.editor->cursorRow(), 11);
    QVERIFY(!rig.editor->editing());
    // Jobs run reads before writes each cycle: a read queued once the write has been taken
    // finishes after it.
    QTRY_VERIFY_WITH_TIMEOUT(rig.writesTaken(), 5000);
    auto probe = std::make_unique<engine::RegisterRequest>();
    probe->route[0] = 1;
    probe->route[1] = -1;
    probe->count = 1;
    probe->busy = true;
    engine::submitRead(rig.context, probe.get());
    QTRY_VERIFY_WITH_TIMEOUT(!probe->busy.load(), 5000);
    QCOMPARE(sim.Stop(), 0);
    const QString memory = ReadAll(dump);
    QCOMPARE(memory.contains("4x:10=123\n"), noMultiWrites);
    QCOMPARE(memory.contains("4x:11=45\n"), noMultiWrites);
    QVERIFY(!memory.contains("4x:12="));
}

void RegisterEditorTest::csvDumpWithHiddenColumns() {
    const QString load = dir_.filePath("load.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:5=123\n4x:6=65535\n0x:3=1\n");
    }
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0", "--load", load.toStdString()}));
    EditorRig rig;
    QVERIFY(rig.start(sim.port, false, false));
    // A click on the "HEX" heading hides the column.
    const QSize cell = rig.editor->charSize();
    QTest::mouseClick(rig.editor.get(), Qt::LeftButton, {},
                      QPoint(15 * cell.width(), 2 * cell.height() + 1));
    QVERIFY(rig.editor->hidden(kColumnHex));
    // Range given backwards: 6 down to 4.
    rig.editor->askDumpRange = [&](DumpRange* range) {
        *range = {dir_.filePath("regs.csv"), 6, 4};
        return true;
    };
    rig.editor->viewCommand(kViewDumpCsv);
    QCOMPARE(ReadAll(dir_.filePath("regs.csv")),
             QString("4,0,0,0\n5,123,123,1111011\n6,65535,-1,1111111111111111\n"));

    rig.editor->viewCommand(kViewFirstKind + 0);
    rig.editor->askDumpRange = [&](DumpRange* range) {
        *range = {dir_.filePath("coils.csv"), 2, 4};
        return true;
    };
    rig.editor->viewCommand(kViewDumpCsv);
    QCOMPARE(ReadAll(dir_.filePath("coils.csv")), QString("2,0\n3,1\n4,0\n"));
    QVERIFY2(shown_.isEmpty(), qPrintable(shown_.join("; ")));
}

void RegisterEditorTest::lcdScreenshotMatchesThePicture() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0"}));
    EditorRig rig;
    QVERIFY(rig.start(sim.port, false, false));
    rig.editor->askBitmapFile = [&] { return dir_.filePath("lcd"); };
    // The window asks before it writes the picture command: the answer is yes.
    QTimer yes;
    yes.callOnTimeout([] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    yes.start(10);
    rig.editor->viewCommand(kViewLcdScreenshot);
    QVERIFY2(shown_.isEmpty(), qPrintable(shown_.join("; ")));
    QFile f(dir_.filePath("lcd.bmp"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bmp = f.readAll();
    QCOMPARE(bmp.size(), 1086);
    for (int row = 0; row < 128; ++row) {
        for (int x = 0; x < 64; ++x) {
            const auto byte = static_cast<uint8_t>(bmp[62 + row * 8 + x / 8]);
            QCOMPARE(static_cast<bool>((byte >> (7 - x % 8)) & 1),
                     devsim::LcdTestPixel(x, 127 - row));
        }
    }
}

void RegisterEditorTest::viewMenuSwitchesTheKind() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0"}));
    EditorRig rig;
    QVERIFY(rig.start(sim.port, false, false));
    QMenu menu;
    rig.editor->buildViewMenu(&menu);
    // The eleven items of the editor, then a separator and the added Formats and Poll interval,
    // then a separator and the plot's two.
    QCOMPARE(menu.actions().size(), 17);
    QCOMPARE(menu.actions()[10]->text(), QString("Take LCD Screenshot"));
    QVERIFY(menu.actions()[11]->isSeparator());
    QCOMPARE(menu.actions()[12]->text(), QString("Formats"));
    QCOMPARE(menu.actions()[13]->text(), QString("Poll interval"));
    QVERIFY(menu.actions()[14]->isSeparator());
    QCOMPARE(menu.actions()[15]->text(), QString("Mark Row for Plot"));
    QCOMPARE(menu.actions()[16]->text(), QString("Plot"));
    QVERIFY(menu.actions()[6]->isChecked());  // 4x
    rig.editor->viewCommand(kViewFirstKind + 2);
    QVERIFY(menu.actions()[5]->isChecked());
    QVERIFY(!menu.actions()[6]->isChecked());
    {
        std::lock_guard<std::mutex> guard(rig.context->lock);
        QCOMPARE(rig.context->kind, int32_t{engine::kKindInputRegisters});
    }
    QVERIFY(rig.editor->lineText(2).startsWith(" 3x REGISTER "));
    QCOMPARE(rig.editor->captionSuffix(), QString("Register Editor - Editing 1"));
    // The rows read back from the new kind: fresh again, with real cells.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.editor->lineText(3).contains("----"), 5000);
}

// The repaint timer draws nothing while the cache holds what the window shows; one register
// changed in the device repaints its row alone, and a full repaint reuses the texts it has.
void RegisterEditorTest::repaintsOnlyRowsThatChanged() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0"}));
    EditorRig rig;
    QVERIFY(rig.start(sim.port, false, false));
    const int32_t rows = rig.editor->shownRows();
    QVERIFY(rows > 5);
    QTRY_VERIFY_WITH_TIMEOUT(
        !rig.editor->lineText(3).contains("---") && !rig.editor->lineText(2 + rows).contains("---"),
        5000);
    // A few ticks: every row is painted with what it shows now.
    QTest::qWait(400);
    QVERIFY(rig.editor->rowTextsBuilt() >= rows);
    const int64_t painted = rig.editor->rowsPainted();
    const int64_t built = rig.editor->rowTextsBuilt();
    QTest::qWait(600);  // six ticks of the timer, the thread reading all the while
    QCOMPARE(rig.editor->rowsPainted(), painted);
    QCOMPARE(rig.editor->rowTextsBuilt(), built);

    const engine::RouteEntry unit1[engine::kRouteEntries] = {1, -1};
    QCOMPARE(rig.connection->writeRegister(2000, unit1, 4, 777, engine::kSynchronous), 1);
    QTRY_VERIFY_WITH_TIMEOUT(rig.editor->rowTextsBuilt() > built, 5000);
    QTest::qWait(300);
    QCOMPARE(rig.editor->rowTextsBuilt(), built + 1);
    QCOMPARE(rig.editor->rowsPainted(), painted + 1);
    QVERIFY(rig.editor->lineText(3 + 4).contains("      777 "));

    rig.editor->repaint();
    QCOMPARE(rig.editor->rowsPainted(), painted + 1 + rows);
    QCOMPARE(rig.editor->rowTextsBuilt(), built + 1);

    // With a 32-bit column shown, a register also changes the value of the row above it.
    rig.editor->viewCommand(kViewFirstFormat + 1);  // 32-bit unsigned, ABCD
    QTest::qWait(300);
    const int64_t before = rig.editor->rowsPainted();
    QCOMPARE(rig.connection->writeRegister(2000, unit1, 5, 1, engine::kSynchronous), 1);
    QTRY_VERIFY_WITH_TIMEOUT(rig.editor->rowsPainted() > before, 5000);
    QTest::qWait(300);
    QCOMPARE(rig.editor->rowsPainted(), before + 2);
    QVERIFY(rig.editor->lineText(3 + 4).contains(QString::number(777 * 65536 + 1)));
}

QTEST_MAIN(RegisterEditorTest)
#include "register_editor_test.moc"
