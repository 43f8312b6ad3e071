// The script console inside a connected device window of the frame, against the simulator over
// Modbus TCP: statements typed into its line with the keys a user presses (sent to the frame's
// window), files run from File > Run Script, the `device` object, errors, and a runaway script
// stopped with Escape. What reaches the device is read back from the simulator's memory dump.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>

#include "desktop/script/console_panel.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"
#include "frame_rig.h"

using namespace tsltool;

namespace {

using testsupport::ReadAll;

// "kind:address=value" of the dump, for the kind and the addresses below 8000 (the simulator's
// fixed registers lie above).
QStringList UserPoints(const QString& dump, const QString& kind) {
    QStringList lines;
    const QRegularExpression entry("^" + kind + ":(\\d+)=(\\d+)$",
                                   QRegularExpression::MultilineOption);
    for (auto it = entry.globalMatch(dump); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toInt() < 8000) lines << m.captured(1) + "=" + m.captured(2);
    }
    return lines;
}

}  // namespace

class ScriptConsoleWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedStatementsReadAndWriteTheDevice();
    void refusedWriteGivesNilAndTheStatusText();
    void scriptErrorsArePrintedAndTheConsoleGoesOn_data();
    void scriptErrorsArePrintedAndTheConsoleGoesOn();
    void runawayScriptStopsWithEscape();
    void closingTheWindowEndsARunawayScript_data();
    void closingTheWindowEndsARunawayScript();
    void historyWalksWithUpAndDown();
    void fileMenuRunsAScript();

  private:
    // Starts the simulator (with a dump) and connects a window to it; the console is then shown
    // and its line has the focus.
    bool open(const QStringList& simArgs);
    // Types the text and Enter into the frame's window, then waits for the script to end.
    bool run(const QString& statement);
    void type(const QString& text);
    QString consoleText() const;

    testsupport::FrameRig rig_;
    script::ScriptConsolePanel* console_ = nullptr;
};

void ScriptConsoleWindowTest::initTestCase() {
    QVERIFY(rig_.prepare());
}

void ScriptConsoleWindowTest::init() {
    QVERIFY(rig_.showFrame(1000, 800));
}

void ScriptConsoleWindowTest::cleanup() {
    console_ = nullptr;
    QVERIFY(rig_.close());
}

bool ScriptConsoleWindowTest::open(const QStringList& simArgs) {
    if (!rig_.startDumpingSimulator(simArgs)) return false;
    SettingsPage* page = rig_.openPage(rig_.sim->port);
    if (page == nullptr) return false;
    page->findChild<QCheckBox*>("registerEditor")->setChecked(false);
    page->findChild<QCheckBox*>("noXml")->setChecked(false);
    QTest::mouseClick(page->connectButton(), Qt::LeftButton);
    console_ = rig_.device->scriptConsole();
    if (console_ == nullptr || rig_.device->container()->shownChild() != console_) return false;
    return QTest::qWaitFor([this] { return QApplication::focusWidget() == console_->input(); },
                           2000);
}

void ScriptConsoleWindowTest::type(const QString& text) {
    for (QChar c : text)
        QTest::keyClick(rig_.frame->windowHandle(), c.toLatin1());
}

bool ScriptConsoleWindowTest::run(const QString& statement) {
    QSignalSpy finished(console_, &script::ScriptConsolePanel::scriptFinished);
    type(statement);
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_Return);
    // The end may have been handled while the key was.
    return finished.count() > 0 || finished.wait(10000);
}

QString ScriptConsoleWindowTest::consoleText() const {
    return QString::fromStdString(console_->console()->consoleText());
}

// Reads come back as tables in register order; writes land on exactly the registers and coils
// named, with the window's route, and return true.
void ScriptConsoleWindowTest::typedStatementsReadAndWriteTheDevice() {
    const QString load = rig_.dir.filePath("load.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:1=123\n4x:2=65535\n4x:3=33825\n0x:7=1\n3x:4=9\n");
    }
    QVERIFY(open({"--load", load}));
    QVERIFY(run("t = device:read(\"4x\", 1, 3)"));
    QVERIFY(run("debugConsole:print(t[1] .. \" \" .. t[2] .. \" \" .. t[3] .. \" \" .. #t)"));
    QVERIFY2(consoleText().startsWith("123 65535 33825 3\r\n"), qPrintable(consoleText()));
    QVERIFY(run("c = device:read(0, 6, 3) i = device:read(\"3x\", 4, 1)"));
    QVERIFY(run("debugConsole:print(c[1] .. c[2] .. c[3] .. \" \" .. i[1])"));
    QVERIFY2(consoleText().startsWith("010 9\r\n"), qPrintable(consoleText()));
    QVERIFY(run("w = device:write(\"4x\", 10, {11, -2, 65535})"));
    QVERIFY(run("k = device:write(\"0x\", 3, {true, 0, 1})"));
    QVERIFY(run("device:write(4, 65536, 5)"));  // the last register
    QVERIFY(run("debugConsole:print(tostring(w) .. tostring(k))"));
    QVERIFY2(consoleText().startsWith("truetrue\r\n"), qPrintable(consoleText()));
    const QString dump = rig_.stopAndDump();
    QCOMPARE(UserPoints(dump, "4x"),
             QStringList({"1=123", "2=65535", "3=33825", "10=11", "11=65534", "12=65535"}));
    QVERIFY(dump.contains(QRegularExpression("^4x:65536=5$", QRegularExpression::MultilineOption)));
    QCOMPARE(UserPoints(dump, "0x"), QStringList({"3=1", "5=1", "7=1"}));
}

// The device refuses the address: the script gets nil and the connection's status text, and
// nothing is written.
void ScriptConsoleWindowTest::refusedWriteGivesNilAndTheStatusText() {
    QVERIFY(open({"--size", "100"}));
    QVERIFY(run("ok, why = device:write(\"4x\", 101, {5})"));
    QVERIFY(run("r, rwhy = device:read(\"4x\", 100, 2)"));
    QVERIFY(run("debugConsole:print(tostring(ok) .. \"|\" .. why .. \"|\" .. tostring(r))"));
    int32_t status;
    {
        std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
        status = rig_.device->context()->lastError;
    }
    const QString expected =
        QString("nil|%1|nil\r\n")
            .arg(QString::fromLatin1(rig_.device->connection()->statusText(status)));
    QVERIFY2(consoleText().startsWith(expected), qPrintable(consoleText()));
    QVERIFY(!expected.startsWith("nil||"));
    QVERIFY(run("ok2 = device:write(\"4x\", 100, {6})"));  // the last register that answers
    QVERIFY(run("debugConsole:print(tostring(ok2))"));
    QVERIFY(consoleText().startsWith("true\r\n"));
    QCOMPARE(UserPoints(rig_.stopAndDump(), "4x"), QStringList({"100=6"}));
}

void ScriptConsoleWindowTest::scriptErrorsArePrintedAndTheConsoleGoesOn_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("message");
    QTest::newRow("error()") << "error(\"boom\")"
                             << "boom";
    QTest::newRow("syntax") << "x = = 1"
                            << "unexpected symbol";
    QTest::newRow("unknown kind") << "device:read(\"5x\", 1, 1)"
                                  << "the kind is";
    QTest::newRow("first below 1") << "device:read(\"4x\", 0, 1)"
                                   << "the first register is a number from 1 to 65536";
    QTest::newRow("first past the last") << "device:read(\"4x\", 65537, 1)"
                                         << "the first register is a number from 1 to 65536";
    QTest::newRow("count past the last") << "device:read(\"4x\", 65536, 2)"
                                         << "from register 65536, 1 to 1 registers";
    QTest::newRow("count zero") << "device:read(\"4x\", 1, 0)"
                                << "1 to 65536 registers";
    QTest::newRow("input registers not written") << "device:write(\"3x\", 1, {1})"
                                                 << "only 0x and 4x can be written";
    QTest::newRow("register too large") << "device:write(\"4x\", 1, {1, 65536})"
                                        << "value 2 is not a whole number";
    QTest::newRow("register too small") << "device:write(\"4x\", 1, {-32769})"
                                        << "value 1 is not a whole number";
    QTest::newRow("coil not 0 or 1") << "device:write(\"0x\", 1, {2})"
                                     << "value 1 is not 0, 1, true or false";
    QTest::newRow("values not a table") << "device:write(\"4x\", 1, \"7\")"
                                        << "the values are a table of numbers";
}

// A script error is printed, the state lives on (a global set before is still there) and the
// next statement runs; nothing reached the device.
void ScriptConsoleWindowTest::scriptErrorsArePrintedAndTheConsoleGoesOn() {
    QFETCH(QString, statement);
    QFETCH(QString, message);
    QVERIFY(open({}));
    QVERIFY(run("kept = 42"));
    QVERIFY(run(statement));
    QVERIFY2(consoleText().section("\r\n", 0, 0).contains(message), qPrintable(consoleText()));
    QVERIFY(run("debugConsole:print(\"still here \" .. kept)"));
    QVERIFY(consoleText().startsWith("still here 42\r\n"));
    QCOMPARE(UserPoints(rig_.stopAndDump(), "4x"), QStringList());
    QCOMPARE(UserPoints(ReadAll(rig_.dump), "0x"), QStringList());
}

// Escape, pressed in the frame's window while the console has the focus, stops a loop that never
// ends; the window stayed responsive meanwhile and the next statement runs.
void ScriptConsoleWindowTest::runawayScriptStopsWithEscape() {
    QVERIFY(open({}));
    QSignalSpy finished(console_, &script::ScriptConsolePanel::scriptFinished);
    type("n = 0 while true do n = n + 1 end");
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_Return);
    QTest::qWait(300);
    QVERIFY(console_->scriptRunning());
    QCOMPARE(finished.count(), 0);
    // A second statement meanwhile is refused, not queued; it stays on the line.
    type("later = 1");
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_Return);
    QVERIFY(consoleText().startsWith("A script is running: Escape stops it\r\n"));
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_Escape);
    QVERIFY(finished.wait(5000) || finished.count() > 0);
    QVERIFY(!console_->scriptRunning());
    QVERIFY2(consoleText().section("\r\n", 0, 0).contains("script stopped (Escape)"),
             qPrintable(consoleText()));
    QCOMPARE(console_->input()->text(), QString("later = 1"));
    QVERIFY(run(""));  // Enter runs what stayed on the line
    QVERIFY(run("debugConsole:print(tostring(n > 0) .. later)"));
    QVERIFY(consoleText().startsWith("true1\r\n"));
}

void ScriptConsoleWindowTest::closingTheWindowEndsARunawayScript_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("script");
    QTest::newRow("busy loop") << QStringList() << "while true do end";
    QTest::newRow("waiting for reads")
        << QStringList({"--delay", "100"}) << "while true do device:read(\"4x\", 1, 1) end";
}

// The window closes while a script runs away, busy or waiting for the device: the polling
// thread ends it on its way out, and the connection goes back to the pool instead of the
// program hanging.
void ScriptConsoleWindowTest::closingTheWindowEndsARunawayScript() {
    QFETCH(QStringList, simArgs);
    QFETCH(QString, script);
    QVERIFY(open(simArgs));
    type(script);
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_Return);
    QTest::qWait(300);
    QVERIFY(console_->scriptRunning());
    rig_.frame->closeActive();
    QVERIFY(QTest::qWaitFor([this] { return rig_.frame->activeDevice() == nullptr; }, 2000));
    ConnectionPool& pool = ConnectionPool::instance();
    QVERIFY(QTest::qWaitFor([&] { return pool.sweep(), pool.size() == 0; }, 10000));
}

void ScriptConsoleWindowTest::historyWalksWithUpAndDown() {
    QVERIFY(open({}));
    QVERIFY(run("a = 1"));
    QVERIFY(run("b = 2"));
    QVERIFY(run("b = 2"));  // a repeat is kept once
    type("c");
    QLineEdit* line = console_->input();
    const std::pair<Qt::Key, const char*> steps[] = {{Qt::Key_Up, "b = 2"}, {Qt::Key_Up, "a = 1"},
                                                     {Qt::Key_Up, "a = 1"}, {Qt::Key_Down, "b = 2"},
                                                     {Qt::Key_Down, "c"},   {Qt::Key_Down, "c"}};
    for (auto [key, text] : steps) {
        QTest::keyClick(rig_.frame->windowHandle(), key);
        QCOMPARE(line->text(), QString(text));
    }
}

// File > Run Script runs a file in the active window's console; a file that cannot be read is
// reported there, and a window without a console gets an error box.
void ScriptConsoleWindowTest::fileMenuRunsAScript() {
    QVERIFY(open({}));
    const QString script = rig_.dir.filePath("write.lua");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "local ok = device:write(\"4x\", 20, {7, 8})\n"
            "debugConsole:print(\"wrote \" .. tostring(ok))\n"
            "error(\"last line\")\n");
    }
    QString chosen = script;
    rig_.frame->chooseScriptFile = [&] { return chosen; };
    QSignalSpy finished(console_, &script::ScriptConsolePanel::scriptFinished);
    rig_.frame->action(kCmdRunScript)->trigger();
    QVERIFY(finished.wait(10000));
    QVERIFY2(consoleText().startsWith("write.lua:3: last line\r\nwrote true\r\n"),
             qPrintable(consoleText()));
    chosen = rig_.dir.filePath("missing.lua");
    rig_.frame->action(kCmdRunScript)->trigger();
    QVERIFY(consoleText().startsWith("Cannot read " + chosen));
    QCOMPARE(UserPoints(rig_.stopAndDump(), "4x"), QStringList({"20=7", "21=8"}));
    QVERIFY(rig_.shown.isEmpty());
    rig_.frame->closeActive();
    rig_.frame->action(kCmdRunScript)->trigger();
    QCOMPARE(rig_.shown.size(), 1);
    QCOMPARE(rig_.shown[0].second, QString("The active window has no script console"));
}

QTEST_MAIN(ScriptConsoleWindowTest)
#include "script_console_window_test.moc"
