// The frame, the device windows and their settings pages, headless, against the simulator.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "desktop/ui/about_box.h"
#include "desktop/ui/connect_job.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_editor.h"
#include "devsim_process.h"
#include "full_backlog_listener.h"
#include "peer_process.h"

using namespace tsltool;

// Drives a real main window through its menus, pages and keys, then reads back titles, settings
// records, caches and the pool. An error sink installed once for the run turns message boxes into
// entries of a list, so a test can compare the exact caption and text. Each test gets a fresh
// frame and an empty settings store, and its end requires the connection pool to be empty again.
// Connects run on worker threads and polling on others, so tests spin the event loop until a state
// is reached and lock a window's context before reading its registers.
struct Shown {
    QString caption;
    QString text;
};

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    // Grows by one for each paint event and is not reset, so a test notes the value first and
    // compares against it later.
    int paints = 0;

  protected:
    // Returning false lets the event go on to the watched widget. Returning true would swallow the
    // paint, and the widget under test would stop drawing.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Answers the next modal input box with `text` once it is up (the box runs its own loop).
void AnswerInputBox(const QString& text) {
    // The timer lives on the heap without a parent because this function returns before the box
    // exists. It frees itself once it has answered; if no input box ever comes up, it goes on
    // ticking.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        // The cast gives null both when nothing modal is open and when the modal widget is of
        // another kind. In either case the next tick, 10 ms later, tries again.
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Stopped before the box is accepted, so no further tick can answer a second box.
        // deleteLater is used because the timer is still emitting the signal that runs this code.
        timer->stop();
        timer->deleteLater();
        box->setTextValue(text);
        box->accept();
    });
    timer->start();
}

// A connect runs on a worker thread: waits until the window connected or a message came.
bool ConnectSettled(deviceWndClass* device, const QList<Shown>& shown) {
    // Gives up after 800 rounds of 10 ms, about 8 seconds. Waiting with qWait rather than a plain
    // sleep keeps the event loop running, without which the worker's result could not be handled
    // on this thread.
    for (int i = 0; i < 800 && !device->connected() && shown.isEmpty(); ++i)
        QTest::qWait(10);
    // True means settled, not successful: a failed connect that reported a message counts too.
    // Callers therefore check connected() or the message list afterwards. False means the time ran
    // out.
    return device->connected() || !shown.isEmpty();
}

// Compares the full action text, mnemonic ampersands included, and looks only at the menu's own
// entries, not into submenus. The result is null when nothing matches, so callers check it before
// triggering.
QAction* ViewItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

// Qt Test runs initTestCase once, and init and cleanup around every test function and every data
// row. A slot ending in _data supplies the rows for the slot of the same name, so the two names
// must stay paired.
class WindowsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusCarryTheirTexts();
    void openConnectionShowsTheDefaults();
    void recentMenuListsAtMostTen();
    void pageChecks_data();
    void pageChecks();
    void pageStoresTheStartAsZeroBased();
    void writeDisableBoxesGreyEachOther();
    void damagedRecordLeavesTheWriteBoxesClearable();
    void portListSortsByPortNumber();
    void tabAndEnterWithoutAWindowDoNothing();
    void tabShiftTabAndEnterReachTheActivePage();
    void unknownTypeOpensOnAsciiWithoutConnecting();
    void closeAndAbout();
    void windowCommandsArrangeTheChildren();
    void windowsOpenAndArrangeAtAUsableSize();
    void foreignStoreStillStarts();
    void connectsToDevsimOverTcpAndIsRemembered();
    void autoConnectFailureStaysOnTheSettings();
    void setSlaveAddressRetitlesTheWindowAndTheList();
    void aWaitingConnectLeavesTheOtherWindowsWorking();
    void serialWindowsShareOneConnection_data();
    void serialWindowsShareOneConnection();

  private:
    deviceWndClass* openDefault();
    SettingsPage* shownPage(deviceWndClass* device);
    void setField(SettingsPage* page, const char* name, const QString& text);

    // One directory serves the whole run. It holds the settings store, which init deletes before
    // each test, and the register files that some tests load into the simulator.
    QTemporaryDir dir_;
    // Held by pointer so that a test can destroy the frame and build another one on the same
    // store, as if the program had been restarted.
    std::unique_ptr<mainWndClass> frame_;
    // Messages in the order they were reported since init cleared the list. Many tests rely on it
    // being empty to prove that nothing went wrong.
    QList<Shown> shown_;
};

void WindowsTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // The sink keeps a pointer to this object and stays installed for all tests, so it appends to
    // whichever test's list is current.
    SetErrorSink([this](QWidget*, const QString& caption, const QString& text) {
        shown_.append({caption, text});
    });
}

void WindowsTest::init() {
    // The old store has to go and the variable has to be set before the frame is built, because
    // the frame takes up its recent connections from the store when it is constructed.
    QFile::remove(dir_.filePath("tsltool.ini"));
    qputenv("TSLTOOL_SETTINGS", dir_.filePath("tsltool.ini").toLocal8Bit());
    shown_.clear();
    frame_ = std::make_unique<mainWndClass>();
    frame_->resize(1000, 800);
    frame_->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
}

void WindowsTest::cleanup() {
    // The frame goes first: its device windows are what use the connections, and the pool cannot
    // become empty while they live.
    frame_.reset();
    // Polling threads give their connections back as they end; then the pool is empty again.
    ConnectionPool& pool = ConnectionPool::instance();
    // The comma expression sweeps before each look at the size, so connections given back since
    // the last round are freed first. The limit is 250 rounds of 20 ms, about 5 seconds; a
    // connection still held after that fails the comparison below.
    for (int i = 0; i < 250 && (pool.sweep(), pool.size() > 0); ++i)
        QTest::qWait(20);
    QCOMPARE(pool.size(), size_t{0});
}

// Goes through the menu command as a user would and relies on the new window becoming the active
// one, which is the one returned.
deviceWndClass* WindowsTest::openDefault() {
    frame_->action(kCmdOpenConnection)->trigger();
    return frame_->activeDevice();
}

// Returns null when the child on view is not a settings page, as after a connect, when the
// register editor is shown. Fetch the page again after changing tabs, since another page is then
// on view.
SettingsPage* WindowsTest::shownPage(deviceWndClass* device) {
    return qobject_cast<SettingsPage*>(device->container()->shownChild());
}

void WindowsTest::setField(SettingsPage* page, const char* name, const QString& text) {
    QLineEdit* edit = page->findChild<QLineEdit*>(name);
    // A failing QVERIFY2 returns from this helper only. The failure is recorded, but the calling
    // test carries on with its next statement.
    QVERIFY2(edit != nullptr, name);
    edit->setText(text);
}

void WindowsTest::menusCarryTheirTexts() {
    QCOMPARE(frame_->windowTitle(), QString("Tessaly Desktop Tool"));
    QStringList menus;
    for (QAction* a : frame_->menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList({"&File", "&Windows", "&View", "&Help"}));
    // In these texts a single ampersand marks the shortcut letter and a doubled one stands for a
    // real ampersand, so "&Using TS&&L Tool" is displayed as "Using TS&L Tool".
    const std::pair<int, const char*> items[] = {{kCmdOpenConnection, "&Open Connection"},
                                                 {kCmdClose, "&Close"},
                                                 {kCmdPreserveDesktop, "&Preserve Desktop"},
                                                 {kCmdRestoreDesktop, "&Restore Desktop"},
                                                 {kCmdRunScript, "Run &Script..."},
                                                 {kCmdQuit, "&Quit"},
                                                 {kCmdCascade, "&Cascade"},
                                                 {kCmdTileHorizontally, "Tile &Horizontally"},
                                                 {kCmdTileVertically, "Tile &Vertically"},
                                                 {kCmdArrangeIcons, "&Arrange Icons"},
                                                 {kCmdUsing, "&Using TS&&L Tool"},
                                                 {kCmdAbout, "&About T&&SL Tool"}};
    for (auto [id, text] : items) {
        QAction* a = frame_->action(id);
        QVERIFY2(a != nullptr, text);
        QCOMPARE(a->text(), QString(text));
    }
    QCOMPARE(frame_->recentMenu()->title(), QString("Open &Recent"));
    // Without a device window the View menu has no entries; the tests that use it look up its
    // items after a device window has connected.
    QVERIFY(frame_->viewMenu()->actions().isEmpty());
}

void WindowsTest::openConnectionShowsTheDefaults() {
    deviceWndClass* device = openDefault();
    QVERIFY(device != nullptr);
    QCOMPARE(frame_->mdiArea()->activeSubWindow()->size(), QSize(640, 480));
    QCOMPARE(device->windowTitle(), QString("Open connection..."));
    QCOMPARE(device->tabBar()->count(), 4);
    QStringList tabs;
    for (int i = 0; i < 4; ++i)
        tabs << device->tabBar()->tabText(i);
    QCOMPARE(tabs, QStringList({"Modbus TCP", "Modbus RTU", "Modbus ASCII", "Sy/Max"}));
    QCOMPARE(device->tabBar()->currentIndex(), 0);
    SettingsPage* page = shownPage(device);
    QVERIFY(page != nullptr);
    QCOMPARE(page->windowTitle(), QString("Modbus TCP"));
    // The start register is shown as 1 although the record stores 0 for it, because this page
    // counts from one for the default kind of register.
    const std::pair<const char*, const char*> fields[] = {
        {"host", "<host name>"}, {"tcpPort", "502"},      {"asyncReads", "1"},
        {"timeout", "5000"},     {"defaultRoute", "255"}, {"editorRoute", "255"},
        {"startRegister", "1"},  {"readCount", "0"},      {"file", "0"}};
    for (auto [name, value] : fields)
        QCOMPARE(page->findChild<QLineEdit*>(name)->text(), QString(value));
    QVERIFY(page->findChild<QRadioButton*>("kind3")->isChecked());
    QVERIFY(page->findChild<QCheckBox*>("registerEditor")->isChecked());
    QVERIFY(!page->findChild<QCheckBox*>("noXml")->isChecked());
    // The pages of the other tabs can be asked for by kind without being on view, so their
    // defaults are checked without switching tabs.
    SettingsPage* rtu = device->page(PageKind::kRtu);
    QCOMPARE(rtu->findChild<QComboBox*>("baud")->currentText(), QString("19200"));
    QCOMPARE(rtu->findChild<QComboBox*>("parity")->currentText(), QString("Even"));
    QCOMPARE(rtu->findChild<QComboBox*>("dataBits")->currentText(), QString("8"));
    QCOMPARE(rtu->findChild<QComboBox*>("stopBits")->currentText(), QString("1"));
    SettingsPage* symax = device->page(PageKind::kSymax);
    QCOMPARE(symax->findChild<QComboBox*>("errorChecking")->currentText(), QString("BCC"));
    QVERIFY(symax->findChild<QCheckBox*>("priority")->isChecked());
    QVERIFY(!symax->findChild<QCheckBox*>("netToNet")->isChecked());
}

void WindowsTest::recentMenuListsAtMostTen() {
    frame_->rebuildRecentMenu();
    QVERIFY(frame_->recentMenu()->actions().isEmpty());
    // Twelve records with ports 1000 to 1011 differ from each other, so none replaces another. The
    // newest comes first: the menu runs from 1011 down to 1002, and 1001 and 1000 fall outside the
    // ten.
    for (int i = 0; i < 12; ++i) {
        auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
        s->magic = kSettingsMagic;
        s->tcpPort = 1000 + i;
        // Called after the port is set, since the description compared below names the port.
        DescribeSettings(s.get());
        frame_->recent().note(*s);
    }
    frame_->rebuildRecentMenu();
    QList<QAction*> items = frame_->recentMenu()->actions();
    QCOMPARE(items.size(), 10);
    QCOMPARE(items[0]->text(), QString("Modbus TCP <host name>:1011"));
    QCOMPARE(items[9]->text(), QString("Modbus TCP <host name>:1002"));
    // An entry's data is its command number, counted from kCmdFirstRecent by position. Position 3
    // holds port 1011 - 3 = 1008, which the opened page must then show.
    QCOMPARE(items[3]->data().toInt(), kCmdFirstRecent + 3);
    items[3]->trigger();
    deviceWndClass* device = frame_->activeDevice();
    QCOMPARE(shownPage(device)->findChild<QLineEdit*>("tcpPort")->text(), QString("1008"));
}

// Each row puts one value into one field of an otherwise default page. An empty message means the
// value must be accepted; otherwise exactly that caption and text must be reported. The rows sit
// on both sides of the limits, such as 99 and 100 for the timeout.
void WindowsTest::pageChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("kind");  // radio button to check, -1 none
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    const QString title = "Tessaly Desktop Tool";
    QTest::newRow("timeout 99") << "timeout"
                                << "99" << -1 << title
                                << "Timeout must be an integer larger than 100ms.";
    // As a floating-point number 1e3 would be 1000 and large enough, but the field takes whole
    // numbers written in digits only, so the text is refused.
    QTest::newRow("timeout not a number")
        << "timeout"
        << "1e3" << -1 << title << "Timeout must be an integer larger than 100ms.";
    QTest::newRow("timeout 100") << "timeout"
                                 << "100" << -1 << ""
                                 << "";
    // 3000000000 is beyond the largest 32-bit signed integer, 2147483647. It must be refused
    // instead of wrapping round to some other value.
    QTest::newRow("timeout above int")
        << "timeout"
        << "3000000000" << -1 << title << "Timeout must be an integer larger than 100ms.";
    // The first address is valid and the second is not, which shows that every part of a
    // comma-separated route is checked and not just its beginning.
    QTest::newRow("route 1,300") << "editorRoute"
                                 << "1,300" << -1 << "Boundary Error"
                                 << "Slave addresses must be between 0 and 255";
    QTest::newRow("default route -4") << "defaultRoute"
                                      << "-4" << -1 << "Boundary Error"
                                      << "Slave addresses must be between 0 and 255";
    QTest::newRow("start not a number")
        << "startRegister"
        << "x" << -1 << title << "You must specify an integer for your starting address";
    QTest::newRow("start 0 on 4x")
        << "startRegister"
        << "0" << 3 << title << "Starting Address must be between 1 and 65536";
    QTest::newRow("start 65537 on 3x")
        << "startRegister"
        << "65537" << 2 << title << "Starting Address must be between 1 and 65536";
    // Kind 4 counts its registers from zero, so 0 is accepted and 65535 is the last one. Kinds 2
    // and 3 count from one, and there 0 is refused and 65536 is the last.
    QTest::newRow("start 0 on 6x") << "startRegister"
                                   << "0" << 4 << ""
                                   << "";
    QTest::newRow("start 65536 on 6x")
        << "startRegister"
        << "65536" << 4 << title << "Starting Address must be between 0 and 65535";
    QTest::newRow("read count 256")
        << "readCount"
        << "256" << -1 << title << "You must specify a read count between 0 and 255 (0: Auto)";
    QTest::newRow("read count 255") << "readCount"
                                    << "255" << -1 << ""
                                    << "";
    QTest::newRow("file 65536") << "file"
                                << "65536" << 0 << title
                                << "You must specify a file between 0 and 65535";
    QTest::newRow("tcp port 65536")
        << "tcpPort"
        << "65536" << -1 << title << "You must specify a port between 0 and 65535";
    QTest::newRow("no async reads")
        << "asyncReads"
        << "0" << -1 << title << "You need at least one asyncronous read";
}

void WindowsTest::pageChecks() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, message);
    deviceWndClass* device = openDefault();
    SettingsPage* page = shownPage(device);
    setField(page, field.toLatin1().constData(), value);
    // Rows with kind -1 leave the default register kind selected. The others need their kind set
    // before the check, because it decides which range the start register must lie in.
    if (kind >= 0) page->findChild<QRadioButton*>(QString("kind%1").arg(kind))->setChecked(true);
    // These two fields are checked on the way to a connect and not by collectSettings, so their
    // rows press Connect. Both rows expect a refusal, so no connection attempt follows.
    const bool connectCheck = field == "tcpPort" || field == "asyncReads";
    bool passed = false;
    if (connectCheck) {
        page->connectPressed();
    } else {
        // Works on a copy, so the checks cannot alter the window's own settings.
        auto record = std::make_unique<ConnectionSettings>(device->settings());
        passed = page->collectSettings(record.get());
    }
    if (message.isEmpty()) {
        // Passed is set only by collectSettings. A row for tcpPort or asyncReads with an empty
        // message would therefore fail here; an accepted value for those fields needs another way
        // of checking.
        QVERIFY(passed);
        QVERIFY(shown_.isEmpty());
    } else {
        // Exactly one message: a refused field must not be followed by further complaints about
        // the same page.
        QCOMPARE(shown_.size(), 1);
        QCOMPARE(shown_[0].caption, caption);
        QCOMPARE(shown_[0].text, message);
        QVERIFY(!device->connected());
    }
}

void WindowsTest::pageStoresTheStartAsZeroBased() {
    deviceWndClass* device = openDefault();
    SettingsPage* page = shownPage(device);
    auto record = std::make_unique<ConnectionSettings>(device->settings());
    setField(page, "startRegister", "1");
    // The empty part between the two commas is skipped, so the text gives the route 1, 2 and then
    // -1, which marks the end of a route.
    setField(page, "editorRoute", "1,,2");
    QVERIFY(page->collectSettings(record.get()));
    QCOMPARE(record->startRegister, 0);
    QCOMPARE(record->magic, kSettingsMagic);
    QCOMPARE(record->editorRoute[0], 1);
    QCOMPARE(record->editorRoute[1], 2);
    QCOMPARE(record->editorRoute[2], -1);
    // Besides filling the record, collectSettings hands the route and the register kind to the
    // window's context, which is what polling and the editor work from.
    QCOMPARE(device->context()->route[1], 2);
    QCOMPARE(device->context()->kind, 3);
    // With kind 4 the number typed is already zero-based, so 7 is stored as 7, whereas the 1 typed
    // for kind 3 above was stored as 0.
    page->findChild<QRadioButton*>("kind4")->setChecked(true);
    setField(page, "startRegister", "7");
    page->findChild<QCheckBox*>("noXml")->setChecked(true);
    QVERIFY(page->collectSettings(record.get()));
    QCOMPARE(record->startRegister, 7);
    QCOMPARE(record->registerKind, 4);
    // The page's box is worded the other way round from the record: ticking noXml clears
    // scriptConsole.
    QCOMPARE(record->scriptConsole, uint8_t{0});
    // The window's own record is only the starting point.
    QCOMPARE(device->settings().startRegister, 0);
    // The collected record carries kSettingsMagic, while the window's own record still has the
    // value it started with. That shows collectSettings wrote to the record it was given and
    // nowhere else in the settings.
    QCOMPARE(device->settings().magic, 0xFFFFFFFFu);
}

void WindowsTest::writeDisableBoxesGreyEachOther() {
    SettingsPage* page = shownPage(openDefault());
    auto* multi = page->findChild<QCheckBox*>("noMultiWrites");
    auto* single = page->findChild<QCheckBox*>("noSingleWrites");
    // Real clicks are used instead of setChecked so that the page reacts as it does for a user.
    // The second click on the same box must undo the greying.
    QTest::mouseClick(multi, Qt::LeftButton);
    QVERIFY(multi->isChecked());
    QVERIFY(!single->isEnabled());
    QTest::mouseClick(multi, Qt::LeftButton);
    QVERIFY(single->isEnabled());
    QTest::mouseClick(single, Qt::LeftButton);
    QVERIFY(!multi->isEnabled());
}

// With both flags set, the usual rule would grey both boxes and leave no way to clear either. The
// page therefore leaves both enabled until one is cleared; from then on a set box greys the other
// again, and clearing the last one frees both.
void WindowsTest::damagedRecordLeavesTheWriteBoxesClearable() {
    auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
    s->noMultiWrites = 1;
    s->noSingleWrites = 1;
    SettingsPage* page = shownPage(frame_->openDeviceWindow(*s, false));
    auto* multi = page->findChild<QCheckBox*>("noMultiWrites");
    auto* single = page->findChild<QCheckBox*>("noSingleWrites");
    QVERIFY(multi->isChecked() && single->isChecked());
    QVERIFY(multi->isEnabled() && single->isEnabled());
    QTest::mouseClick(multi, Qt::LeftButton);
    QVERIFY(!multi->isChecked());
    QVERIFY(!multi->isEnabled());  // the single-write box is still set: back to the usual rule
    QTest::mouseClick(single, Qt::LeftButton);
    QVERIFY(!single->isChecked());
    QVERIFY(multi->isEnabled() && single->isEnabled());
}

void WindowsTest::portListSortsByPortNumber() {
    // Environment variables of this form turn up in the port list with a colon added, so the test
    // can plant port names without any hardware. The page gathers the list as it is built, which
    // is why they can be unset before the list is read.
    for (const char* name : {"COM10", "COM8", "COM9", "COM100"})
        qputenv(name, "/dev/null");
    auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
    s->type = kModbusRtu;
    SettingsPage* page = shownPage(frame_->openDeviceWindow(*s, false));
    for (const char* name : {"COM10", "COM8", "COM9", "COM100"})
        qunsetenv(name);
    auto* ports = page->findChild<QComboBox*>("serialPort");
    QStringList names;
    for (int i = 0; i < ports->count(); ++i)
        names << ports->itemText(i);
    // Sorted as text the order would be COM10, COM100, COM8, COM9. Only the relative order is
    // checked, since ports of the machine itself may stand between them. A missing name gives -1
    // and breaks the chain of comparisons.
    const qsizetype at8 = names.indexOf("COM8:"), at9 = names.indexOf("COM9:"),
                    at10 = names.indexOf("COM10:"), at100 = names.indexOf("COM100:");
    QVERIFY2(at8 >= 0 && at8 < at9 && at9 < at10 && at10 < at100, qPrintable(names.join(' ')));
    // COM names come before device paths whatever the spelling. The reversed call makes sure the
    // order is strict, as a sort needs: two names must not each be less than the other.
    QVERIFY(PortNameLess("COM2:", "/dev/ttyUSB0"));
    QVERIFY(!PortNameLess("/dev/ttyUSB0", "COM2:"));
    QVERIFY(PortNameLess("/dev/ttyS1", "/dev/ttyUSB0"));
}

void WindowsTest::tabAndEnterWithoutAWindowDoNothing() {
    frame_->activateWindow();
    // The frame passes these keys on to the active page, and here there is none. The test is that
    // the keys open no window and raise no message.
    QTest::keyClick(frame_.get(), Qt::Key_Tab);
    QTest::keyClick(frame_.get(), Qt::Key_Return);
    QVERIFY(frame_->mdiArea()->subWindowList().isEmpty());
    QVERIFY(shown_.isEmpty());
}

void WindowsTest::tabShiftTabAndEnterReachTheActivePage() {
    deviceWndClass* device = openDefault();
    frame_->activateWindow();
    // Qt reports a focus widget only for an active window, so the focus checks below would see
    // null if this wait were left out.
    QVERIFY(QTest::qWaitForWindowActive(frame_.get()));
    SettingsPage* page = shownPage(device);
    QLineEdit* timeout = page->findChild<QLineEdit*>("timeout");
    QLineEdit* defaultRoute = page->findChild<QLineEdit*>("defaultRoute");
    timeout->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), timeout);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), defaultRoute);
    QCOMPARE(defaultRoute->text(), QString("255"));  // the key moved the focus, typed nothing
    // Qt delivers Shift+Tab as the separate key Backtab with the Shift modifier still set, so both
    // have to be given here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), timeout);
    // Enter presses Connect: the page's checks answer.
    timeout->setText("50");
    // The value 50 is under the limit, so the page refuses it before any connection is tried. The
    // message is proof that Enter reached the Connect button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(shown_[0].text, QString("Timeout must be an integer larger than 100ms."));
}

void WindowsTest::unknownTypeOpensOnAsciiWithoutConnecting() {
    auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
    // No page belongs to type 7, so the window falls back to tab 2, Modbus ASCII. The auto-connect
    // flag must then be ignored, because the settings would be used for a protocol the record did
    // not name.
    s->type = 7;
    s->autoConnect = 1;
    deviceWndClass* device = frame_->openDeviceWindow(*s, false);
    QCOMPARE(device->tabBar()->currentIndex(), 2);
    QCOMPARE(shownPage(device)->windowTitle(), QString("Modbus ASCII"));
    QVERIFY(!device->connected());
    QVERIFY(shown_.isEmpty());
}

void WindowsTest::closeAndAbout() {
    frame_->action(kCmdClose)->trigger();  // nothing active: nothing happens
    openDefault();
    openDefault();
    QCOMPARE(frame_->mdiArea()->subWindowList().size(), 2);
    frame_->action(kCmdClose)->trigger();
    // Closing a child is finished by the event loop, so the list shrinks a little later and the
    // comparison has to be retried.
    QTRY_COMPARE(frame_->mdiArea()->subWindowList().size(), 1);

    // Triggering the command returns while the box stays open, so it can be given twice and leaves
    // two independent boxes.
    frame_->action(kCmdAbout)->trigger();
    frame_->action(kCmdAbout)->trigger();
    QList<QDialog*> boxes;
    // The boxes have no parent and cannot be found below the frame, hence the search through the
    // top-level widgets. The visibility test leaves out dialogs that are closed but not yet
    // deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) boxes << d;
    QCOMPARE(boxes.size(), 2);
    for (QDialog* box : boxes) {
        QCOMPARE(box->windowTitle(), QString("About Tessaly Desktop Tool"));
        QCOMPARE(box->findChild<QLabel*>("version")->text(), QString("Version: 2008Jan25"));
        QVERIFY(box->parent() == nullptr);
        // No web address is configured: no button shows a made-up one.
        QVERIFY(box->findChild<QPushButton*>("webAddress") == nullptr);
    }
    for (QDialog* box : boxes)
        box->close();
    QDialog* configured = OpenAboutBox("https://tessaly.test/");
    auto* web = configured->findChild<QPushButton*>("webAddress");
    QVERIFY(web != nullptr);
    QCOMPARE(web->text(), QString("https://tessaly.test/"));
    configured->close();
}

void WindowsTest::windowCommandsArrangeTheChildren() {
    deviceWndClass* a = openDefault();
    deviceWndClass* b = openDefault();
    // The area wraps each device window in a subwindow, and it is this wrapper that is moved and
    // resized. Both geometries and the viewport share one coordinate system.
    QMdiSubWindow* subA = qobject_cast<QMdiSubWindow*>(a->parentWidget());
    QMdiSubWindow* subB = qobject_cast<QMdiSubWindow*>(b->parentWidget());
    const QRect area = frame_->mdiArea()->viewport()->rect();
    frame_->action(kCmdTileVertically)->trigger();
    QCOMPARE(subA->geometry().top(), 0);
    QCOMPARE(subB->geometry().top(), 0);
    QCOMPARE(subA->height(), area.height());
    // Either window may come first, so both orders are accepted. What matters is that they stand
    // side by side without overlapping.
    QVERIFY(subA->geometry().right() < subB->geometry().left() ||
            subB->geometry().right() < subA->geometry().left());
    frame_->action(kCmdTileHorizontally)->trigger();
    QCOMPARE(subA->width(), area.width());
    QCOMPARE(subB->width(), area.width());
    QVERIFY(subA->geometry().bottom() < subB->geometry().top() ||
            subB->geometry().bottom() < subA->geometry().top());
    // The Windows menu lists the children, the active one checked; choosing one activates it.
    frame_->mdiArea()->setActiveSubWindow(subB);
    // The window entries are made when the menu is about to show. Invoking the signal by hand
    // fills them without opening the menu, and must be repeated after any change to titles or
    // windows.
    QMetaObject::invokeMethod(frame_->windowsMenu(), "aboutToShow");
    QAction* first = frame_->action(kCmdFirstWindow);
    QAction* second = frame_->action(kCmdFirstWindow + 1);
    QVERIFY(first != nullptr && second != nullptr);
    QVERIFY(second->isChecked() && !first->isChecked());
    first->trigger();
    QCOMPARE(frame_->activeDevice(), a);
}

// Open Recent and Open Connection give the default size, every new window lies wholly inside
// the area (the fifth and later too), Cascade keeps that size, and a tiled page scrolls
// instead of squeezing its fields into empty boxes.
void WindowsTest::windowsOpenAndArrangeAtAUsableSize() {
    const QRect area = frame_->mdiArea()->viewport()->rect();
    auto record = std::make_unique<ConnectionSettings>(DefaultSettings());
    record->magic = kSettingsMagic;
    DescribeSettings(record.get());
    frame_->recent().note(*record);
    frame_->rebuildRecentMenu();
    frame_->recentMenu()->actions()[0]->trigger();
    QMdiSubWindow* recent = frame_->mdiArea()->activeSubWindow();
    QCOMPARE(recent->size(), QSize(640, 480));
    // With the one from Open Recent this makes eight windows, enough for a growing offset per
    // window to push later ones out of the area if positions did not start over.
    for (int i = 0; i < 7; ++i)
        openDefault();
    const QList<QMdiSubWindow*> subs = frame_->mdiArea()->subWindowList();
    QCOMPARE(subs.size(), 8);
    for (QMdiSubWindow* sub : subs) {
        QCOMPARE(sub->size(), QSize(640, 480));
        QVERIFY2(area.contains(sub->geometry()), qPrintable(sub->windowTitle()));
    }

    frame_->action(kCmdCascade)->trigger();
    QSet<int> tops;
    for (QMdiSubWindow* sub : subs) {
        QCOMPARE(sub->size(), QSize(640, 480));
        QVERIFY(area.contains(sub->geometry()));
        // Collects distinct top edges. One value only would mean that the windows lie on top of
        // each other with their title bars hidden.
        tops.insert(sub->geometry().top());
    }
    QVERIFY(tops.size() > 1);  // stepped, not stacked on one spot

    for (int command : {kCmdTileHorizontally, kCmdTileVertically}) {
        frame_->action(command)->trigger();
        // Tiling posts layout work, and handling that can post more. The second pass deals with
        // what the first one left in the queue, so that the sizes read below are final.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        for (QMdiSubWindow* sub : subs) {
            auto* device = qobject_cast<deviceWndClass*>(sub->widget());
            SettingsPage* page = shownPage(device);
            // Guards the test itself: in large tiles the group boxes would fit anyway, and the
            // checks below would prove nothing about scrolling.
            QVERIFY(sub->height() < 200 || sub->width() < 200);  // eight tiles: small ones
            for (QGroupBox* box : page->findChildren<QGroupBox*>()) {
                QVERIFY2(box->height() >= box->minimumSizeHint().height() &&
                             box->width() >= box->minimumSizeHint().width(),
                         qPrintable(QString("%1 squeezed to %2x%3")
                                        .arg(box->title())
                                        .arg(box->width())
                                        .arg(box->height())));
            }
        }
    }
}

void WindowsTest::foreignStoreStillStarts() {
    // The old frame is destroyed before the file is written, so nothing it saves at its end can
    // replace the damaged store.
    frame_.reset();
    QFile file(dir_.filePath("tsltool.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The store claims three connections, but holds a byte array of three characters, a plain
    // number and an array that is never closed. The zero bytes are written as escapes because this
    // form of write stops at the first real zero byte.
    file.write(
        "[General]\nConnect%20Version=2\nConnections=3\nConnection%200=@ByteArray(abc)\n"
        "Connection%201=12\nConnection%202=@ByteArray(\\0\\0\x01\xff");
    file.close();
    frame_ = std::make_unique<mainWndClass>();
    // None of the three entries may be taken over, and reading them must not keep the frame from
    // starting or a new window from showing its defaults.
    QCOMPARE(frame_->recent().count(), 0);
    deviceWndClass* device = openDefault();
    QCOMPARE(shownPage(device)->findChild<QLineEdit*>("host")->text(), QString("<host name>"));
}

void WindowsTest::connectsToDevsimOverTcpAndIsRemembered() {
    QFile memory(dir_.filePath("memory.txt"));
    QVERIFY(memory.open(QIODevice::WriteOnly));
    memory.write("4x:100=1234\n4x:101=4321\n");
    memory.close();
    testsupport::DevsimProcess sim;
    // Port 0 lets the simulator use a free port, which is then read from sim.port, so test runs
    // side by side do not collide.
    QVERIFY(sim.Start({"--tcp", "0", "--load", memory.fileName().toStdString()}));
    QVERIFY(sim.port > 0);
    deviceWndClass* device = openDefault();
    SettingsPage* page = shownPage(device);
    page->findChild<QLineEdit*>("host")->setText(" 127.0.0.1 ");  // spaces are no part of it
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(sim.port));
    page->findChild<QLineEdit*>("editorRoute")->setText("1");
    page->findChild<QLineEdit*>("startRegister")->setText("100");
    page->findChild<QLineEdit*>("readCount")->setText("2");
    page->connectButton()->click();
    QVERIFY(ConnectSettled(device, shown_));
    // The message argument may be evaluated even when the check passes, so the first entry is only
    // read if there is one.
    QVERIFY2(shown_.isEmpty(), qPrintable(shown_.isEmpty() ? "" : shown_[0].text));
    QVERIFY(device->connected());
    const QString description = QString("Modbus TCP 127.0.0.1:%1").arg(sim.port);
    // The defaults have the register editor and the script console: two children on two tabs,
    // the editor shown, its caption after the description.
    const QString caption = description + ": Register Editor - Editing 1";
    QCOMPARE(device->windowTitle(), caption);
    QCOMPARE(frame_->mdiArea()->activeSubWindow()->windowTitle(), caption);
    QCOMPARE(device->tabBar()->count(), 2);
    // Retried because the second child may be added a moment after the window counts as connected.
    QTRY_COMPARE(device->container()->children().size(), 2);
    QVERIFY(qobject_cast<regEditWndClass*>(device->container()->children()[0].data()));
    QCOMPARE(frame_->recent().count(), 1);
    QCOMPARE(device->settings().autoConnect, uint8_t{0});
    // The polling thread fills the window's cache from the page's display settings.
    engine::DeviceContext* context = device->context();
    // The polling thread writes these arrays, so they are read under the context's lock. The fresh
    // flags tell a value that was polled from one that was merely there, and register 100 on the
    // page is index 99 in the cache.
    auto polled = [context] {
        std::lock_guard<std::mutex> hold(context->lock);
        return context->fresh[99] && context->fresh[100] && context->registers[99] == 1234 &&
               context->registers[100] == 4321;
    };
    QTRY_VERIFY_WITH_TIMEOUT(polled(), 5000);

    // The list outlives the frame.
    frame_.reset();
    // Opens the file independently of the program's own classes, which proves that the list
    // reached the disk and did not just survive in memory.
    QSettings store(dir_.filePath("tsltool.ini"), QSettings::IniFormat);
    QCOMPARE(store.value("Connections").toInt(), 1);
    frame_ = std::make_unique<mainWndClass>();
    frame_->rebuildRecentMenu();
    QCOMPARE(frame_->recentMenu()->actions().size(), 1);
    QCOMPARE(frame_->recentMenu()->actions()[0]->text(), description);

    // A record with the auto-connect flag connects as its window is created.
    auto record = std::make_unique<ConnectionSettings>(DefaultSettings());
    SetText(&record->host, "127.0.0.1");
    record->tcpPort = sim.port;
    record->editorRoute = {1, -1};  // as the remembered entry: it moves to the front again
    // Start register, read count and script console differ from the first connect, yet the list
    // still holds one entry at the end. Entries are told apart by connection and route, not by
    // what the window displays.
    record->autoConnect = 1;
    record->scriptConsole = 0;  // the editor alone: one child, no tabs
    deviceWndClass* automatic = frame_->openDeviceWindow(*record, false);
    QVERIFY(ConnectSettled(automatic, shown_));
    QVERIFY(automatic->connected());
    QCOMPARE(automatic->windowTitle(), caption);
    // Tabs are for switching between children, so a window with a single child has none.
    QCOMPARE(automatic->tabBar()->count(), 0);
    QCOMPARE(automatic->container()->children().size(), 1);
    // The flag is used up by the connect. The window's settings no longer carry it, so a later
    // copy of them does not connect by itself.
    QCOMPARE(automatic->settings().autoConnect, uint8_t{0});
    QCOMPARE(frame_->recent().count(), 1);
    // The frame and its connections go before the simulator is stopped, so it is not shut down
    // under a polling thread. Stop's result of 0 stands for a clean exit.
    frame_.reset();
    ConnectionPool::instance().sweep();
    QCOMPARE(sim.Stop(), 0);
}

void WindowsTest::autoConnectFailureStaysOnTheSettings() {
    auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
    SetText(&s->host, "127.0.0.1");
    // Nothing listens on a port that is free, so the attempt fails quickly without needing a
    // simulator.
    s->tcpPort = testsupport::FreeTcpPort();
    s->autoConnect = 1;
    const size_t before = ConnectionPool::instance().size();
    deviceWndClass* device = frame_->openDeviceWindow(*s, false);
    QVERIFY(ConnectSettled(device, shown_));
    QCOMPARE(shown_.size(), 1);
    QCOMPARE(shown_[0].caption, QString("Tessaly Desktop Tool"));
    QVERIFY(!shown_[0].text.isEmpty());
    QVERIFY(!device->connected());
    QCOMPARE(device->tabBar()->count(), 4);
    QCOMPARE(device->windowTitle(), QString("Open connection..."));
    // The failed connection stays in the pool unused until a sweep. One freed entry and the old
    // size show that the failure did not leave a use count behind.
    QCOMPARE(ConnectionPool::instance().sweep(), 1);
    QCOMPARE(ConnectionPool::instance().size(), before);
}

void WindowsTest::serialWindowsShareOneConnection_data() {
    QTest::addColumn<QString>("listener");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("title");  // %1: the port
    // The texts are the window captions, which are spelled differently from the tabs: "Modbus ASC"
    // and "Sy/max" here, "Modbus ASCII" and "Sy/Max" there. The numbers are tab positions.
    QTest::newRow("rtu") << "--rtu" << 1 << "Modbus RTU %1 8:E:1";
    QTest::newRow("ascii") << "--ascii" << 2 << "Modbus ASC %1 8:E:1";
    QTest::newRow("symax") << "--symax" << 3 << "Sy/max %1";
}

void WindowsTest::serialWindowsShareOneConnection() {
    QFETCH(QString, listener);
    QFETCH(int, tab);
    QFETCH(QString, title);
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({listener.toStdString(), "pty", "--unit", "1", "--unit", "2"}));
    const QString path = QString::fromStdString(sim.line);
    QVERIFY(path.startsWith('/'));
    deviceWndClass* devices[2] = {};
    for (int i = 0; i < 2; ++i) {
        deviceWndClass* device = openDefault();
        // The tab decides which page is on view, so it has to be chosen before shownPage is
        // called.
        device->tabBar()->setCurrentIndex(tab);
        SettingsPage* page = shownPage(device);
        QVERIFY(page != nullptr);
        // The pseudo-terminal's path is not among the listed ports, so it is typed into the box's
        // edit field.
        page->findChild<QComboBox*>("serialPort")->setEditText(path);
        page->findChild<QLineEdit*>("editorRoute")->setText(QString::number(i + 1));
        // Register 8177 counted from one is index 8176 in the cache, the one checked further down.
        page->findChild<QLineEdit*>("startRegister")->setText("8177");
        page->findChild<QLineEdit*>("readCount")->setText("1");
        page->connectButton()->click();
        QVERIFY(ConnectSettled(device, shown_));
        QVERIFY2(shown_.isEmpty(), qPrintable(shown_.isEmpty() ? "" : shown_[0].text));
        QVERIFY(device->connected());
        QCOMPARE(device->windowTitle(),
                 title.arg(path) + QString(": Register Editor - Editing %1").arg(i + 1));
        devices[i] = device;
    }
    // Each window polls through the shared line with its own context: the identification
    // register of unit 1 (drop 1 on Sy/Max) reaches the first window's cache.
    engine::DeviceContext* context = devices[0]->context();
    // The lambda is called on the spot to give the macro a single expression. The macro evaluates
    // it anew on each try, and the lock is held only for that moment, so the polling thread can
    // get in between.
    QTRY_VERIFY_WITH_TIMEOUT(
        [context] {
            std::lock_guard<std::mutex> hold(context->lock);
            return context->fresh[8176] != 0 && context->registers[8176] != 0;
        }(),
        5000);
    QVERIFY(devices[1]->context() != context);
    // From here on the pointer serves as a key for the pool and for comparison. It is not
    // followed, since the pool has freed the object by the end of the test.
    engine::PLCConnection* shared = devices[0]->connection();
    QCOMPARE(devices[1]->connection(), shared);
    ConnectionPool& pool = ConnectionPool::instance();
    QCOMPARE(pool.useCount(shared), 2);
    // Both differ only in the slave address: one recent entry each, since routes differ.
    QCOMPARE(frame_->recent().count(), 2);

    frame_->mdiArea()->subWindowList()[0]->close();
    // The use is given back when the window's polling thread ends, which may be after the window
    // has closed, hence the retry.
    QTRY_COMPARE(pool.useCount(shared), 1);
    // The second window still uses the connection, so this sweep must leave it alone. Freeing it
    // would take the line away from a running polling thread.
    pool.sweep();
    QCOMPARE(pool.useCount(shared), 1);
    frame_->mdiArea()->subWindowList()[0]->close();
    // Unused (0), or already swept by the frame's timer when the thread was slow to end (-1).
    QTRY_VERIFY(pool.useCount(shared) <= 0);
    // The frame's own once-a-second sweep frees it.
    QTRY_COMPARE_WITH_TIMEOUT(pool.useCount(shared), -1, 3000);
    QCOMPARE(sim.Stop(), 0);
}

// Two windows on one device that differ by slave: after View > Set slave address the title
// and the Windows menu name the new slave, so the user never writes to the old one by mistake.
void WindowsTest::setSlaveAddressRetitlesTheWindowAndTheList() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0"}));
    deviceWndClass* device = openDefault();
    SettingsPage* page = shownPage(device);
    page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(sim.port));
    page->findChild<QLineEdit*>("editorRoute")->setText("1");
    page->connectButton()->click();
    QVERIFY(ConnectSettled(device, shown_));
    QVERIFY(device->connected());
    const QString description = QString("Modbus TCP 127.0.0.1:%1").arg(sim.port);
    QCOMPARE(device->windowTitle(), description + ": Register Editor - Editing 1");

    QAction* setSlave = ViewItem(frame_->viewMenu(), "Set slave address");
    QVERIFY(setSlave != nullptr);
    // Must come first, because trigger does not return until the input box has been answered.
    AnswerInputBox("7");
    setSlave->trigger();
    QCOMPARE(device->context()->route[0], 7);
    const QString retitled = description + ": Register Editor - Editing 7";
    // Checked on the device window and on its subwindow, since the caption is held by both and a
    // stale one would name the wrong slave.
    QCOMPARE(device->windowTitle(), retitled);
    QCOMPARE(frame_->mdiArea()->activeSubWindow()->windowTitle(), retitled);
    // The menu's entries are rebuilt at this signal, so the new title can only be seen after it.
    // The "&1 " in front is the window's position with its shortcut.
    QMetaObject::invokeMethod(frame_->windowsMenu(), "aboutToShow");
    QAction* listed = frame_->action(kCmdFirstWindow);
    QVERIFY(listed != nullptr);
    QCOMPARE(listed->text(), "&1 " + retitled);
    frame_.reset();
    QCOMPARE(sim.Stop(), 0);
}

// A connect that waits (a host that does not answer) runs beside the windows: the page says
// "Connecting..." with a Cancel while a connected window keeps polling and painting; Cancel
// leaves the page as it was, without a message even when the connect ends later; windows
// restored together wait together, and each says why it failed.
void WindowsTest::aWaitingConnectLeavesTheOtherWindowsWorking() {
    QFile memory(dir_.filePath("memory.txt"));
    QVERIFY(memory.open(QIODevice::WriteOnly));
    memory.write("4x:1=4660\n");
    memory.close();
    testsupport::DevsimProcess sim;
    // Register 2 counts: the editor repaints only what changed, so a changing value keeps it
    // painting while the connect waits.
    QVERIFY(sim.Start({"--tcp", "0", "--load", memory.fileName().toStdString(), "--tick", "4x:2"}));
    deviceWndClass* working = openDefault();
    SettingsPage* page = shownPage(working);
    page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(sim.port));
    page->findChild<QLineEdit*>("editorRoute")->setText("1");
    page->connectButton()->click();
    QVERIFY(ConnectSettled(working, shown_));
    QVERIFY(working->connected());
    auto* editor = qobject_cast<regEditWndClass*>(working->container()->shownChild());
    QVERIFY(editor != nullptr);
    PaintCounter painted;
    // The filter sits on the register editor alone, so paints of the frame or of the waiting
    // window's page are not counted.
    editor->installEventFilter(&painted);

    // A listener whose queue is full neither accepts nor refuses, so a connect to it hangs until
    // the listener is closed. It is held by pointer so that a second one can take its place later
    // in the test.
    auto silent = std::make_unique<testsupport::FullBacklogListener>();
    QVERIFY(silent->ok());
    deviceWndClass* waiting = openDefault();
    page = shownPage(waiting);
    page->findChild<QLineEdit*>("host")->setText("127.0.0.1");
    page->findChild<QLineEdit*>("tcpPort")->setText(QString::number(silent->port()));
    page->connectButton()->click();
    // Checked without running the event loop in between: the click itself must put the page into
    // its waiting state, so a second click cannot start another connect.
    QVERIFY(page->connecting());
    QVERIFY(page->connectingLabel()->isVisible());
    QCOMPARE(page->connectingLabel()->text(), QString("Connecting..."));
    QVERIFY(page->cancelButton()->isVisible());
    QVERIFY(!page->connectButton()->isEnabled());
    // Meanwhile the connected window is polled and painted; the device's value arrives.
    engine::DeviceContext* context = working->context();
    {
        std::lock_guard<std::mutex> hold(context->lock);
        // Wiping the value and its fresh flag first means that 4660 can only come from a poll made
        // during the wait, not from one made before it.
        context->registers[0] = 0;
        context->fresh[0] = 0;
    }
    const int before = painted.paints;
    // Three paints instead of one, so that a single repaint already due when the wait began cannot
    // satisfy the check.
    QTRY_VERIFY_WITH_TIMEOUT(painted.paints >= before + 3, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [context] {
            std::lock_guard<std::mutex> hold(context->lock);
            return context->fresh[0] != 0 && context->registers[0] == 4660;
        }(),
        4000);
    QVERIFY(page->connecting());  // all of that happened while the connect still waited
    // Cancel frees the page at once but does not end the worker, which is still stuck in its
    // connect. The checks that follow must hold while it is running.
    page->cancelButton()->click();
    QVERIFY(!page->connecting());
    QVERIFY(!page->connectingLabel()->isVisible());
    QVERIFY(page->connectButton()->isEnabled());
    silent->Close();  // the waiting connect now fails at its next attempt
    // Waits for the abandoned worker to end, because only then could a late message appear. The
    // short wait after it lets results still queued for this thread be delivered before the list
    // is checked.
    QTRY_COMPARE_WITH_TIMEOUT(ConnectJob::workersRunning(), 0, 8000);
    QTest::qWait(20);
    QVERIFY2(shown_.isEmpty(), qPrintable(shown_.isEmpty() ? "" : shown_[0].text));
    QVERIFY(!waiting->connected());

    // Three records restored at once, none answering: all wait together, then each says so.
    silent = std::make_unique<testsupport::FullBacklogListener>();
    QVERIFY(silent->ok());
    auto record = std::make_unique<ConnectionSettings>(DefaultSettings());
    SetText(&record->host, "127.0.0.1");
    record->tcpPort = silent->port();
    record->autoConnect = 1;
    QList<SettingsPage*> restored;
    for (int i = 0; i < 3; ++i)
        restored << shownPage(frame_->openDeviceWindow(*record, true));
    // All three are checked before the listener closes. If the connects ran one after another, or
    // blocked this thread, they could not all be waiting at this point.
    for (SettingsPage* p : restored)
        QVERIFY(p->connecting());
    silent->Close();
    // One message per window, with no order among them, since the three workers end independently.
    QTRY_COMPARE_WITH_TIMEOUT(shown_.size(), 3, 8000);
    for (const Shown& box : shown_)
        QCOMPARE(box.text, QString("Connection failed"));
    for (SettingsPage* p : restored)
        QVERIFY(!p->connecting() && p->connectButton()->isEnabled());
    frame_.reset();
    QCOMPARE(sim.Stop(), 0);
}

// Supplies main with an application object and runs the slots. The generated moc file is included
// after it because the test class is declared in this source file and not in a header.
QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
