// Desktop files: the format, its refusals, the extension rule, the "Desktop File" value and the
// frame's Preserve and Restore Desktop against the simulator.
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/desktop_file.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "devsim_process.h"

using namespace tsltool;

namespace {

// Starts from the defaults and sets the magic as well as the address, so the record counts as a
// filled-in one. A window opened on bare DefaultSettings() is left out when the desktop is
// preserved.
ConnectionSettings TcpRecord(int port, const char* description) {
    ConnectionSettings s = DefaultSettings();
    s.magic = kSettingsMagic;
    s.type = kModbusTcp;
    SetText(&s.host, "127.0.0.1");
    s.tcpPort = port;
    SetText(&s.description, description);
    return s;
}

// Records are compared through their serialized form, the same bytes WriteSettings puts in a file,
// so padding inside the struct cannot affect a comparison.
QByteArray BytesOf(const ConnectionSettings& s) {
    SettingsBytes bytes;
    WriteSettings(s, &bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The count as four bytes, lowest first: 2 gives 02 00 00 00 and -1 gives FF FF FF FF. The cast to
// unsigned comes before the shift so that a negative count is shifted as a plain bit pattern.
QByteArray Count(int32_t n) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(static_cast<uint32_t>(n) >> (8 * i));
    return b;
}

}  // namespace

// Every test gets a new frame and a new settings file, but the folder dir_ lasts for the whole run
// and files written there stay. Tests therefore use file names of their own. chosen_ is not reset
// between tests either, so a test sets it before it triggers Preserve or Restore.
class DesktopFileTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, while init() and cleanup() run
    // around each test, and around each data row of a test that has them.
    void initTestCase();
    void init();
    void cleanup();

    void roundTripIsByteExact();
    void countZeroReadsNothing();
    // A slot ending in _data fills the table for the slot of the same name without the ending,
    // which then runs once per row.
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void viewsAfterTheRecords_data();
    void viewsAfterTheRecords();
    void extensionRule_data();
    void extensionRule();
    void desktopFileValueIsCutAtItsNul();
    void preserveWithoutWindowsShowsNoDialog();
    void preserveAndRestoreReconnectAndShare();
    void restoreOfABadFileOpensNothing();
    void shortExtensionIsTheChosenFile();

  private:
    QString path(const char* name) const { return dir_.filePath(name); }
    // A failed QVERIFY returns from this helper only; the calling test is marked failed but
    // carries on. WriteOnly truncates, so a data row never sees bytes of the row before it, and
    // the file is flushed and closed when f goes out of scope.
    void writeRaw(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir_;
    std::unique_ptr<mainWndClass> frame_;
    // Texts the error sink received since init(); an empty list means that no error was reported.
    QStringList shown_;
    int dialogs_ = 0;
    // The file name the replaced dialog hands back, just as a user would have typed it, without
    // any extension added.
    QString chosen_;
};

void DesktopFileTest::initTestCase() {
    QVERIFY(dir_.isValid());
    SetErrorSink([this](QWidget*, const QString&, const QString& text) { shown_.append(text); });
}

// The old settings file is removed and the environment variable set before the frame is
// constructed, so the frame starts without a stored "Desktop File" value and writes into the
// test's folder.
void DesktopFileTest::init() {
    QFile::remove(path("tsltool.ini"));
    qputenv("TSLTOOL_SETTINGS", path("tsltool.ini").toLocal8Bit());
    shown_.clear();
    dialogs_ = 0;
    frame_ = std::make_unique<mainWndClass>();
    // Stands in for the file dialog, which would otherwise wait for a user. Counting the calls
    // lets a test tell "no dialog" from "dialog cancelled".
    frame_->chooseDesktopFile = [this](bool, const QString&) {
        ++dialogs_;
        return chosen_;
    };
    frame_->resize(1000, 800);
    frame_->show();
}

// The frame goes first, taking its device windows with it, and only then is the pool swept.
void DesktopFileTest::cleanup() {
    frame_.reset();
    ConnectionPool::instance().sweep();
}

void DesktopFileTest::roundTripIsByteExact() {
    std::vector<ConnectionSettings> records{TcpRecord(502, "first"), TcpRecord(1502, "second")};
    // A link value that is not zero must come through like the other fields: whatever
    // WriteSettings makes of it has to be in the file and be the same after reading back.
    records[1].runtimeLink = 0x12345678;
    QString error;
    QVERIFY(WriteDesktopFile(path("a.tsd"), records, &error));
    QFile f(path("a.tsd"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // Pins the layout: the count, then the records back to back, with nothing between or after
    // them.
    QCOMPARE(all, Count(2) + BytesOf(records[0]) + BytesOf(records[1]));
    const auto back = ReadDesktopFile(path("a.tsd"), &error);
    QVERIFY2(back.has_value(), qPrintable(error));
    QCOMPARE(back->size(), size_t{2});
    QCOMPARE(BytesOf((*back)[0]), BytesOf(records[0]));
    QCOMPARE(BytesOf((*back)[1]), BytesOf(records[1]));
}

// An empty desktop is a valid file of just the four count bytes. The reader returns a list without
// entries, which differs from the missing value it returns for a refused file.
void DesktopFileTest::countZeroReadsNothing() {
    QString error;
    QVERIFY(WriteDesktopFile(path("zero.tsd"), {}, &error));
    QCOMPARE(QFileInfo(path("zero.tsd")).size(), qint64{4});
    const auto back = ReadDesktopFile(path("zero.tsd"), &error);
    QVERIFY(back.has_value());
    QVERIFY(back->empty());
}

void DesktopFileTest::badFilesAreRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray one = BytesOf(TcpRecord(502, "one"));
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("short count") << QByteArray(3, '\0');
    QTest::newRow("negative count") << Count(-1) + one;
    QTest::newRow("huge count") << Count(0x7FFFFFFF) + one;
    // The bytes are 01 00 00 01. A reader that kept only the low 8, 16 or 24 bits would see a
    // count of 1, find exactly one record and wrongly accept the file.
    QTest::newRow("count of 2^24 + 1") << Count(0x01000001) + one;
    QTest::newRow("one record short") << Count(2) + one;
    // left() returns the whole array if it is no longer than the given length, so this row relies
    // on a record being longer than that.
    QTest::newRow("last record cut") << Count(2) + one + one.left(49482);
}

void DesktopFileTest::badFilesAreRefused() {
    QFETCH(QByteArray, bytes);
    writeRaw(path("bad.tsd"), bytes);
    QString error;
    QVERIFY(!ReadDesktopFile(path("bad.tsd"), &error).has_value());
    QVERIFY(!error.isEmpty());
}

namespace {

// The view block: its tag, then per record a 16-bit little-endian length and the text.
QByteArray ViewBlock(const QList<QByteArray>& texts, const char* tag = "TSDVIEW1") {
    QByteArray block(tag);
    for (const QByteArray& t : texts) {
        // Low byte first: a text of 300 bytes (0x012C) gets the length bytes 2C 01. Two bytes hold
        // at most 65535, so longer texts cannot be described here.
        block += static_cast<char>(t.size() & 0xFF);
        block += static_cast<char>(t.size() >> 8);
        block += t;
    }
    return block;
}

}  // namespace

void DesktopFileTest::viewsAfterTheRecords_data() {
    QTest::addColumn<QByteArray>("after");  // what follows the two records
    QTest::addColumn<QStringList>("views");
    const QByteArray wide(300, 'w');  // a length with a high byte
    QTest::newRow("block") << ViewBlock({"u32=ABCD", wide}) << QStringList{"u32=ABCD", wide};
    QTest::newRow("empty texts") << ViewBlock({"", ""}) << QStringList{"", ""};
    QTest::newRow("another tag") << ViewBlock({"a", "b"}, "TSDVIEW2") << QStringList{"", ""};
    // The second text announces two bytes but only one is left. The first text is whole, yet its
    // view is dropped too: a block counts entirely or not at all.
    QTest::newRow("last text cut") << ViewBlock({"a", "bc"}).chopped(1) << QStringList{"", ""};
    QTest::newRow("second length missing") << ViewBlock({"a"}) << QStringList{"", ""};
    QTest::newRow("nothing after the records") << QByteArray() << QStringList{"", ""};
}

// The views of a block that is whole; otherwise none at all, and the records load all the same.
void DesktopFileTest::viewsAfterTheRecords() {
    QFETCH(QByteArray, after);
    QFETCH(QStringList, views);
    const QByteArray one = BytesOf(TcpRecord(502, "one")), two = BytesOf(TcpRecord(503, "two"));
    writeRaw(path("views.tsd"), Count(2) + one + two + after);
    QString error;
    // Filled beforehand to show that the reader replaces the caller's list: "stale" must be gone
    // even when no view block follows the records.
    std::vector<std::string> read{"stale"};
    const auto back = ReadDesktopFile(path("views.tsd"), &error, &read);
    QVERIFY2(back.has_value(), qPrintable(error));
    QCOMPARE(back->size(), size_t{2});
    QCOMPARE(BytesOf((*back)[0]), one);
    QCOMPARE(BytesOf((*back)[1]), two);
    QStringList got;
    for (const std::string& v : read)
        got << QString::fromStdString(v);
    QCOMPARE(got, views);
}

// An extension of one to three letters is kept, whatever it is; a longer one such as "json" is
// treated as part of the name and gets ".tsd" after it. Only a dot in the last path component
// counts.
void DesktopFileTest::extensionRule_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension") << "/tmp/desk"
                                  << "/tmp/desk.tsd";
    QTest::newRow("three letters kept") << "/tmp/desk.abc"
                                        << "/tmp/desk.abc";
    QTest::newRow("tsd kept") << "/tmp/desk.tsd"
                              << "/tmp/desk.tsd";
    QTest::newRow("dot in a folder") << "/tmp/a.b/desktop"
                                     << "/tmp/a.b/desktop.tsd";
    QTest::newRow("long extension") << "/tmp/desk.json"
                                    << "/tmp/desk.json.tsd";
    QTest::newRow("two letters kept") << "/tmp/plant.v2"
                                      << "/tmp/plant.v2";
    QTest::newRow("one letter kept") << "/tmp/plant.v"
                                     << "/tmp/plant.v";
}

void DesktopFileTest::extensionRule() {
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(DesktopFileName(chosen), expected);
}

void DesktopFileTest::desktopFileValueIsCutAtItsNul() {
    QSettings store(path("value.ini"), QSettings::IniFormat);
    QCOMPARE(LoadDesktopFileValue(store), QString());
    StoreDesktopFileValue(store, "/x/y.tsd");
    QCOMPARE(LoadDesktopFileValue(store), QString("/x/y.tsd"));
    // A stored value may carry NULs at its end; the text up to the first one is the path.
    store.setValue("Desktop File", QString("/x/z.tsd") + QChar(0) + QChar(0));
    QCOMPARE(LoadDesktopFileValue(store), QString("/x/z.tsd"));
}

// chosen_ is set although no dialog is expected: if Preserve went on regardless, it would write
// none.tsd and the last check would catch it.
void DesktopFileTest::preserveWithoutWindowsShowsNoDialog() {
    chosen_ = path("none");
    frame_->action(kCmdPreserveDesktop)->trigger();
    QCOMPARE(dialogs_, 0);
    QVERIFY(!QFile::exists(path("none.tsd")));
}

void DesktopFileTest::preserveAndRestoreReconnectAndShare() {
    testsupport::DevsimProcess sim;
    QVERIFY(sim.Start({"--tcp", "0"}));
    QVERIFY(sim.port > 0);
    // Two connected windows on the same device, and one that never passed its checks.
    ConnectionSettings record = TcpRecord(sim.port, "sim");
    // Saved with the record, so the restored windows connect by themselves.
    record.autoConnect = 1;
    deviceWndClass* a = frame_->openDeviceWindow(record, true);
    deviceWndClass* b = frame_->openDeviceWindow(record, true);
    // Connects run on worker threads: a near device is usually back at once, else soon.
    QTRY_VERIFY2_WITH_TIMEOUT(a->connected() && b->connected(), qPrintable(shown_.join("; ")),
                              8000);
    frame_->openDeviceWindow(DefaultSettings(), true);

    chosen_ = path("desk");
    frame_->action(kCmdPreserveDesktop)->trigger();
    QCOMPARE(dialogs_, 1);
    QString error;
    const auto saved = ReadDesktopFile(path("desk.tsd"), &error);
    QVERIFY2(saved.has_value(), qPrintable(error));
    // Three windows are open but two are saved: the one on default settings is skipped.
    QCOMPARE(saved->size(), size_t{2});
    QCOMPARE((*saved)[0].autoConnect, uint8_t{1});
    {
        QSettings store(path("tsltool.ini"), QSettings::IniFormat);
        QCOMPARE(store.value("Desktop File").toString(), path("desk.tsd"));
    }

    // subWindowList() returns a list of its own, so deleting the windows does not disturb the
    // loop.
    for (QMdiSubWindow* sub : frame_->mdiArea()->subWindowList())
        delete sub;
    ConnectionPool::instance().sweep();
    chosen_ = path("desk.tsd");
    frame_->action(kCmdRestoreDesktop)->trigger();
    const QList<QMdiSubWindow*> subs = frame_->mdiArea()->subWindowList();
    QCOMPARE(subs.size(), 2);
    auto* first = qobject_cast<deviceWndClass*>(subs[0]->widget());
    auto* second = qobject_cast<deviceWndClass*>(subs[1]->widget());
    QTRY_VERIFY_WITH_TIMEOUT(first->connected() && second->connected(), 8000);
    QVERIFY2(shown_.isEmpty(), qPrintable(shown_.join("; ")));
    // Both windows hold the same connection object, so one device is reached over one shared link.
    QCOMPARE(first->connection(), second->connection());
    QCOMPARE(subs[0]->size(), QSize(640, 480));
}

void DesktopFileTest::restoreOfABadFileOpensNothing() {
    writeRaw(path("cut.tsd"), Count(3) + BytesOf(TcpRecord(502, "x")));
    chosen_ = path("cut.tsd");
    frame_->action(kCmdRestoreDesktop)->trigger();
    // Exactly one message for the whole file, although it announces three records and holds one.
    // The record that is intact is not opened either.
    QCOMPARE(shown_.size(), 1);
    QVERIFY(frame_->mdiArea()->subWindowList().isEmpty());
    QSettings store(path("tsltool.ini"), QSettings::IniFormat);
    // A failed restore must not be remembered as the current desktop file; init() removed the
    // settings file, so a value found here could only come from this restore.
    QVERIFY(!store.contains("Desktop File"));
}

// "plant.v2" has an extension: Preserve writes that file, and Restore opens that file even
// when a "plant.v2.tsd" lies beside it.
void DesktopFileTest::shortExtensionIsTheChosenFile() {
    // Nothing listens on either port: the restored window's connect is refused at once.
    const int chosenPort = testsupport::FreeTcpPort();
    ConnectionSettings record = TcpRecord(chosenPort, "chosen");
    frame_->openDeviceWindow(record, true);
    chosen_ = path("plant.v2");
    frame_->action(kCmdPreserveDesktop)->trigger();
    QVERIFY(QFile::exists(path("plant.v2")));
    QVERIFY(!QFile::exists(path("plant.v2.tsd")));
    // The decoy is a valid file that differs in its port, so the port of the restored window shows
    // which of the two files was read.
    writeRaw(path("plant.v2.tsd"), Count(1) + BytesOf(TcpRecord(chosenPort + 1, "decoy")));
    for (QMdiSubWindow* sub : frame_->mdiArea()->subWindowList())
        delete sub;

    frame_->action(kCmdRestoreDesktop)->trigger();
    const QList<QMdiSubWindow*> subs = frame_->mdiArea()->subWindowList();
    QCOMPARE(subs.size(), 1);
    QCOMPARE(qobject_cast<deviceWndClass*>(subs[0]->widget())->settings().tcpPort, chosenPort);
    QSettings store(path("tsltool.ini"), QSettings::IniFormat);
    QCOMPARE(store.value("Desktop File").toString(), path("plant.v2"));
}

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DesktopFileTest)
#include "desktop_file_test.moc"
