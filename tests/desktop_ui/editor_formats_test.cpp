// The register editor's writes of every kind, its added columns, poll interval and copy, in a
// connected window of the frame against the simulator over Modbus TCP, driven with the menus and
// keys a user uses. The connection goes through a relay that notes every request the simulator
// receives, so the functions and words of a write, and the number of reads, are those that reached
// the device; the simulator's memory dump confirms the registers.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/desktop_file.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_editor.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"
#include "frame_rig.h"

using namespace tsltool;

namespace {

// One Modbus TCP request as the simulator received it.
struct Request {
    int function = 0;
    int file = 0;  // of a file record write
    int address = 0;
    int quantity = 0;
    QList<int> words;  // the values of a write: registers, or coils as 1 and 0
};

// A write as "function@address:values", a file record write as "21@file/record:values"; a
// single coil's value that is neither 0xFF00 nor 0 shows as -1.
QString WriteText(const Request& r) {
    QStringList values;
    for (int w : r.words)
        values << QString::number(w);
    const QString at =
        r.function == 21 ? QString("%1/%2").arg(r.file).arg(r.address) : QString::number(r.address);
    return QString("%1@%2:%3").arg(r.function).arg(at, values.join(','));
}

// Passes a Modbus TCP connection on to the simulator and notes each request on the way. It
// runs on a thread of its own, so a window that blocks its own thread while it waits for a
// read still gets its reply.
class CountingRelay : public QObject {
  public:
    explicit CountingRelay(quint16 target) : target_(target), server_(new QTcpServer(this)) {
        connect(server_, &QTcpServer::newConnection, this, &CountingRelay::accept);
        moveToThread(&thread_);
        thread_.start();
    }
    ~CountingRelay() override {
        QMetaObject::invokeMethod(
            this, [this] { qDeleteAll(findChildren<QTcpSocket*>()); },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    // The port it listens on, 0 when it cannot.
    int listen() {
        int port = 0;
        QMetaObject::invokeMethod(
            this,
            [this, &port] {
                if (server_->listen(QHostAddress::LocalHost, 0)) port = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return port;
    }
    QList<Request> requests() const {
        QMutexLocker hold(&mutex_);
        return requests_;
    }
    int count(int function) const {
        int n = 0;
        for (const Request& r : requests())
            n += r.function == function ? 1 : 0;
        return n;
    }
    QList<Request> writes() const {
        QList<Request> out;
        for (const Request& r : requests())
            if (r.function == 5 || r.function == 6 || r.function == 15 || r.function == 16 ||
                r.function == 21)
                out << r;
        return out;
    }
    QStringList writeTexts() const {
        QStringList out;
        for (const Request& r : writes())
            out << WriteText(r);
        return out;
    }

  private:
    void accept() {
        while (QTcpSocket* in = server_->nextPendingConnection()) {
            in->setParent(this);
            auto* out = new QTcpSocket(this);
            out->connectToHost(QHostAddress::LocalHost, target_);
            auto pending = std::make_shared<QByteArray>();
            connect(in, &QTcpSocket::readyRead, this, [this, in, out, pending] {
                const QByteArray bytes = in->readAll();
                note(pending.get(), bytes);
                out->write(bytes);
            });
            connect(out, &QTcpSocket::readyRead, this, [in, out] { in->write(out->readAll()); });
            connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
            connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
        }
    }
    static int Word(const QByteArray& b, int at) {
        return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
    }
    void note(QByteArray* pending, const QByteArray& bytes) {
        pending->append(bytes);
        while (pending->size() >= 8) {
            const int length = Word(*pending, 4);
            if (pending->size() < 6 + length) break;
            const QByteArray pdu = pending->mid(7, length - 1);
            pending->remove(0, 6 + length);
            Request r;
            r.function = static_cast<uint8_t>(pdu[0]);
            if (r.function == 21 && pdu.size() >= 9) {
                // One sub-request: reference type, file, record, length, then the words.
                r.file = Word(pdu, 3);
                r.address = Word(pdu, 5);
                r.quantity = Word(pdu, 7);
                for (int i = 9; i + 1 < pdu.size(); i += 2)
                    r.words << Word(pdu, i);
            } else if (pdu.size() >= 5) {
                r.address = Word(pdu, 1);
                const bool single = r.function == 5 || r.function == 6;
                r.quantity = single ? 1 : Word(pdu, 3);
                if (r.function == 6) r.words << Word(pdu, 3);
                if (r.function == 5) {
                    const int v = Word(pdu, 3);
                    r.words << (v == 0xFF00 ? 1 : v == 0 ? 0 : -1);
                }
                if (r.function == 16)
                    for (int i = 6; i + 1 < pdu.size(); i += 2)
                        r.words << Word(pdu, i);
                if (r.function == 15)
                    for (int i = 0; i < r.quantity && 6 + i / 8 < pdu.size(); ++i)
                        r.words << ((static_cast<uint8_t>(pdu[6 + i / 8]) >> (i % 8)) & 1);
            }
            QMutexLocker hold(&mutex_);
            requests_ << r;
        }
    }

    quint16 target_;
    QTcpServer* server_;
    QThread thread_;
    mutable QMutex mutex_;
    QList<Request> requests_;
};

using testsupport::ReadAll;
using testsupport::UserHolding;

// The first register the tests use: address 10, index 9.
constexpr int kStart = 10;
// The five columns of the editor take 58 character cells; the added ones start there.
constexpr int kAddedColumnsAt = 58;

}  // namespace

class EditorFormatsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedValuesReachTheirRegisters_data();
    void typedValuesReachTheirRegisters();
    void refusedEntriesWriteNothing_data();
    void refusedEntriesWriteNothing();
    void plainEntriesWriteTheirKindAsAllowed_data();
    void plainEntriesWriteTheirKindAsAllowed();
    void lastRowShowsAValueThatSpansBelowIt();
    void csvDumpAppendsTheShownColumns();
    void copyGivesTheSelectedRows();
    void pollIntervalBoundsTheReads_data();
    void pollIntervalBoundsTheReads();
    void desktopFileKeepsTheColumns();

  private:
    // Starts the simulator and the relay and connects a window to them; the editor then has
    // the focus and its first row has been read.
    bool open(bool noMultiWrites = false, bool noSingleWrites = false);
    // Navigation and editing keys: \n Enter, [ Escape, > Right, < Left, v Down, ^ Up.
    void keys(const QString& typed);
    // Characters typed as they are.
    void type(const QString& text);
    // Goes to the address typed into the address column.
    void goToAddress(int address);
    QAction* menuAction(QMenu* menu, const QString& text);
    // Chooses View > Formats > `format` > `choice`.
    bool chooseFormat(const QString& format, const QString& choice);
    bool choosePollInterval(const QString& text);
    QString line(int n) const { return editor_->lineText(n); }
    // Every write typed so far has been carried out and the rows read back.
    // Writes the values the dump and copy tests show: 1.5 (float ABCD) at address 10, the text
    // a,"b at address 12; then shows the UINT32 ABCD and 4-register text columns.
    bool writeSample();
    QString stopAndDump();

    testsupport::FrameRig rig_;
    std::unique_ptr<CountingRelay> relay_;
    regEditWndClass* editor_ = nullptr;
};

void EditorFormatsTest::initTestCase() {
    QVERIFY(rig_.prepare());
}

void EditorFormatsTest::init() {
    QVERIFY(rig_.showFrame(1100, 800));
}

void EditorFormatsTest::cleanup() {
    editor_ = nullptr;
    // The window goes before the relay it talks through.
    rig_.frame.reset();
    relay_.reset();
    rig_.close();
}

bool EditorFormatsTest::open(bool noMultiWrites, bool noSingleWrites) {
    if (!rig_.startDumpingSimulator()) return false;
    relay_ = std::make_unique<CountingRelay>(static_cast<quint16>(rig_.sim->port));
    const int port = relay_->listen();
    if (port <= 0) return false;
    SettingsPage* page = rig_.openPage(port);
    if (page == nullptr) return false;
    page->findChild<QLineEdit*>("editorRoute")->setText("1");
    page->findChild<QLineEdit*>("startRegister")->setText(QString::number(kStart));
    page->findChild<QCheckBox*>("noMultiWrites")->setChecked(noMultiWrites);
    page->findChild<QCheckBox*>("noSingleWrites")->setChecked(noSingleWrites);
    editor_ = rig_.connectEditor(page);
    return editor_ != nullptr;
}

void EditorFormatsTest::keys(const QString& typed) {
    for (QChar c : typed) {
        const Qt::Key key = testsupport::ScriptKey(c);
        if (key == Qt::Key_unknown) QFAIL("not a key of the table");
        QTest::keyClick(rig_.frame->windowHandle(), key);
    }
}

void EditorFormatsTest::type(const QString& text) {
    for (QChar c : text)
        QTest::keyClick(rig_.frame->windowHandle(), c.toLatin1());
}

void EditorFormatsTest::goToAddress(int address) {
    keys("\n");
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_Backspace);
    type(QString::number(address));
    keys("\n");
    QCOMPARE(editor_->cursorRow(), address - 1);
}

QAction* EditorFormatsTest::menuAction(QMenu* menu, const QString& text) {
    if (menu == nullptr) return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

bool EditorFormatsTest::chooseFormat(const QString& format, const QString& choice) {
    QAction* formats = menuAction(rig_.frame->viewMenu(), "Formats");
    QAction* sub = formats ? menuAction(formats->menu(), format) : nullptr;
    QAction* item = sub ? menuAction(sub->menu(), choice) : nullptr;
    if (item == nullptr) return false;
    item->trigger();
    return item->isChecked();
}

bool EditorFormatsTest::choosePollInterval(const QString& text) {
    QAction* poll = menuAction(rig_.frame->viewMenu(), "Poll interval");
    QAction* item = poll ? menuAction(poll->menu(), text) : nullptr;
    if (item == nullptr) return false;
    item->trigger();
    return item->isChecked();
}

QString EditorFormatsTest::stopAndDump() {
    relay_.reset();
    return rig_.stopAndDump();
}

// Each format and order puts the typed value into exactly the words expected, with one
// function 16 or, with multi-register writes disabled, one function 6 a register; the column
// then shows the value read back.
void EditorFormatsTest::typedValuesReachTheirRegisters_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("noMulti");
    QTest::addColumn<QList<int>>("words");  // from address 10 on
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("at");  // the address the value is typed at
    QTest::newRow("float ABCD") << "32-bit float"
                                << "ABCD"
                                << "1.5" << false << QList<int>{0x3FC0, 0x0000} << "1.5" << kStart;
    QTest::newRow("float CDAB") << "32-bit float"
                                << "CDAB"
                                << "-2.5" << false << QList<int>{0x0000, 0xC020} << "-2.5"
                                << kStart;
    QTest::newRow("unsigned BADC")
        << "32-bit unsigned"
        << "BADC"
        << "305419896" << false << QList<int>{0x3412, 0x7856} << "305419896" << kStart;
    QTest::newRow("signed DCBA") << "32-bit signed"
                                 << "DCBA"
                                 << "-2" << false << QList<int>{0xFEFF, 0xFFFF} << "-2" << kStart;
    QTest::newRow("unsigned limit ABCD")
        << "32-bit unsigned"
        << "ABCD"
        << "4294967295" << false << QList<int>{0xFFFF, 0xFFFF} << "4294967295" << kStart;
    QTest::newRow("double CDAB") << "64-bit float"
                                 << "CDAB"
                                 << "-2" << false << QList<int>{0x0000, 0x0000, 0x0000, 0xC000}
                                 << "-2" << kStart;
    QTest::newRow("double BADC") << "64-bit float"
                                 << "BADC"
                                 << "1.5" << false << QList<int>{0xF83F, 0x0000, 0x0000, 0x0000}
                                 << "1.5" << kStart;
    QTest::newRow("text") << "Text"
                          << "4 registers"
                          << "Hi there" << false << QList<int>{0x4869, 0x2074, 0x6865, 0x7265}
                          << "Hi there" << kStart;
    QTest::newRow("short text fills with zeros")
        << "Text"
        << "4 registers"
        << "Hey" << false << QList<int>{0x4865, 0x7900, 0, 0} << "Hey" << kStart;
    QTest::newRow("float, single writes")
        << "32-bit float"
        << "ABCD"
        << "1.5" << true << QList<int>{0x3FC0, 0x0000} << "1.5" << kStart;
    QTest::newRow("unsigned DCBA, single writes")
        << "32-bit unsigned"
        << "DCBA"
        << "70000" << true << QList<int>{0x7011, 0x0100} << "70000" << kStart;
    QTest::newRow("unsigned on the last two registers")
        << "32-bit unsigned"
        << "ABCD"
        << "65537" << false << QList<int>{0x0001, 0x0001} << "65537" << 65535;
    QTest::newRow("double on the last four registers")
        << "64-bit float"
        << "ABCD"
        << "1.5" << false << QList<int>{0x3FF8, 0, 0, 0} << "1.5" << 65533;
}

void EditorFormatsTest::typedValuesReachTheirRegisters() {
    QFETCH(QString, format);
    QFETCH(QString, choice);
    QFETCH(QString, typed);
    QFETCH(bool, noMulti);
    QFETCH(QList<int>, words);
    QFETCH(QString, shown);
    QFETCH(int, at);
    QVERIFY(open(noMulti));
    QVERIFY(chooseFormat(format, choice));
    QVERIFY(line(2)
                .mid(kAddedColumnsAt)
                .contains(format == "Text" ? QString("TEXT") : QString(" %1").arg(choice)));
    if (at != kStart) goToAddress(at);
    keys(">>>>>");
    type(typed);
    QVERIFY(editor_->editing());
    keys("\n");
    QVERIFY2(rig_.shown.isEmpty(),
             rig_.shown.isEmpty() ? "" : qPrintable(rig_.shown.first().second));
    QVERIFY(!editor_->editing());
    QVERIFY(rig_.settle());
    const int row = 3 + editor_->cursorRow() - editor_->top();
    QTRY_VERIFY_WITH_TIMEOUT(line(row).mid(kAddedColumnsAt).contains(" " + shown + " "), 5000);

    const QList<Request> writes = relay_->writes();
    if (noMulti) {
        QCOMPARE(writes.size(), words.size());
        for (int i = 0; i < words.size(); ++i) {
            QCOMPARE(writes[i].function, 6);
            QCOMPARE(writes[i].address, at - 1 + i);
            QCOMPARE(writes[i].words, QList<int>{words[i]});
        }
    } else {
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].function, 16);
        QCOMPARE(writes[0].address, at - 1);
        QCOMPARE(writes[0].quantity, words.size());
        QCOMPARE(writes[0].words, words);
    }
    // The simulator's own registers lie from 8000 on: the dump shows the high ones among them.
    QStringList expected, high;
    for (int i = 0; i < words.size(); ++i)
        if (words[i] != 0)
            (at + i < 8000 ? expected : high) << QString("%1=%2").arg(at + i).arg(words[i]);
    const QString dump = stopAndDump();
    QCOMPARE(UserHolding(dump), expected);
    for (const QString& entry : high)
        QVERIFY2(dump.contains("\n4x:" + entry + "\n"), qPrintable(entry));
}

// An entry the format cannot hold shows its message and stays open; nothing reaches the device.
void EditorFormatsTest::refusedEntriesWriteNothing_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("goTo");  // an address typed into the address column first
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("unsigned one past its limit") << "32-bit unsigned"
                                                 << "ABCD"
                                                 << ""
                                                 << "4294967296"
                                                 << "0 to 4294967295";
    QTest::newRow("unsigned below zero") << "32-bit unsigned"
                                         << "CDAB"
                                         << ""
                                         << "-1"
                                         << "0 to 4294967295";
    QTest::newRow("signed one below its limit") << "32-bit signed"
                                                << "ABCD"
                                                << ""
                                                << "-2147483649"
                                                << "-2147483648 to 2147483647";
    QTest::newRow("float too large") << "32-bit float"
                                     << "ABCD"
                                     << ""
                                     << "1e39"
                                     << "3.4028235e+38";
    QTest::newRow("float not a number") << "32-bit float"
                                        << "BADC"
                                        << ""
                                        << "1.5x"
                                        << "3.4028235e+38";
    QTest::newRow("text one character too many") << "Text"
                                                 << "4 registers"
                                                 << ""
                                                 << "123456789"
                                                 << "at most 8 characters";
    QTest::newRow("unsigned on the last register") << "32-bit unsigned"
                                                   << "ABCD"
                                                   << "65536"
                                                   << "1"
                                                   << "past the last register";
    QTest::newRow("double three from the end") << "64-bit float"
                                               << "ABCD"
                                               << "65534"
                                               << "1"
                                               << "past the last register";
}

void EditorFormatsTest::refusedEntriesWriteNothing() {
    QFETCH(QString, format);
    QFETCH(QString, choice);
    QFETCH(QString, goTo);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QVERIFY(open());
    QVERIFY(chooseFormat(format, choice));
    if (!goTo.isEmpty()) goToAddress(goTo.toInt());
    keys(">>>>>");
    type(typed);
    // A text too long is refused as it is typed; the others when Enter writes them.
    if (rig_.shown.isEmpty()) keys("\n");
    QCOMPARE(rig_.shown.size(), 1);
    QCOMPARE(rig_.shown[0].first, QString("Range error"));
    QVERIFY2(rig_.shown[0].second.contains(message), qPrintable(rig_.shown[0].second));
    QVERIFY(editor_->editing());
    keys("[");
    QVERIFY(!editor_->editing());
    QVERIFY(rig_.settle());
    QVERIFY(relay_->writes().isEmpty());
    QCOMPARE(UserHolding(stopAndDump()), QStringList());
}

// An entry in the five columns goes to the kind shown, from the cursor's register on: one
// item as a single write unless those are off, a run typed with Down as one request unless
// multi-item writes are off. Minus only starts a SIGNED entry; on the last register Down writes
// the run typed so far, so that what is typed there next is a write of its own.
void EditorFormatsTest::plainEntriesWriteTheirKindAsAllowed_data() {
    QTest::addColumn<QString>("kind");  // the View menu item
    QTest::addColumn<int>("file");      // for 6x
    QTest::addColumn<QString>("goTo");  // an address gone to first, or empty for address 10
    QTest::addColumn<int>("column");    // Right presses from the address column
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("noMulti");
    QTest::addColumn<bool>("noSingle");
    QTest::addColumn<QStringList>("writes");  // as WriteText gives them
    const QString holding = "Edit 4x registers", coils = "Edit 0x registers";
    QTest::newRow("4x one value") << holding << 0 << "" << 2 << "7\n"
                                  << false << false << QStringList{"6@9:7"};
    QTest::newRow("4x one value, single writes off") << holding << 0 << "" << 2 << "7\n"
                                                     << false << true << QStringList{"16@9:7"};
    QTest::newRow("0x one coil") << coils << 0 << "" << 1 << "1\n"
                                 << false << false << QStringList{"5@9:1"};
    QTest::newRow("0x one coil, single writes off") << coils << 0 << "" << 1 << "1\n"
                                                    << false << true << QStringList{"15@9:1"};
    QTest::newRow("0x run") << coils << 0 << "" << 1 << "1v0v2\n"
                            << false << false << QStringList{"15@9:1,0,1"};
    QTest::newRow("0x run, multi writes off") << coils << 0 << "" << 1 << "0v1\n"
                                              << true << false << QStringList{"5@9:0", "5@10:1"};
    QTest::newRow("6x run in file 2") << "Edit 6x registers" << 2 << "" << 2 << "7v8\n"
                                      << false << false << QStringList{"21@2/9:7,8"};
    QTest::newRow("signed minus after a digit") << holding << 0 << "" << 3 << "-1-2\n"
                                                << false << false << QStringList{"6@9:65524"};
    QTest::newRow("down on the last register")
        << holding << 0 << "65535" << 2 << "5v6v7\n"
        << false << false << QStringList{"16@65534:5,6", "6@65535:7"};
}

void EditorFormatsTest::plainEntriesWriteTheirKindAsAllowed() {
    QFETCH(QString, kind);
    QFETCH(int, file);
    QFETCH(QString, goTo);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(bool, noMulti);
    QFETCH(bool, noSingle);
    QFETCH(QStringList, writes);
    QVERIFY(open(noMulti, noSingle));
    {
        std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
        rig_.device->context()->file = file;
    }
    QAction* item = menuAction(rig_.frame->viewMenu(), kind);
    QVERIFY(item != nullptr);
    item->trigger();
    if (!goTo.isEmpty()) goToAddress(goTo.toInt());
    keys(QString(column, '>'));
    for (QChar c : typed) {
        if (testsupport::ScriptKey(c) != Qt::Key_unknown)
            keys(c);
        else
            type(c);
    }
    QVERIFY(!editor_->editing());
    QVERIFY(rig_.settle());
    QVERIFY2(rig_.shown.isEmpty(),
             rig_.shown.isEmpty() ? "" : qPrintable(rig_.shown.first().second));
    QCOMPARE(relay_->writeTexts(), writes);
}

// The value on the last shown row takes registers below the view: the display read takes them
// too, so the cell shows a value rather than dashes.
void EditorFormatsTest::lastRowShowsAValueThatSpansBelowIt() {
    QVERIFY(open());
    QVERIFY(chooseFormat("64-bit float", "ABCD"));
    const int last = 3 + editor_->shownRows() - 1;
    QVERIFY(editor_->shownRows() > 4);
    QTRY_VERIFY_WITH_TIMEOUT(line(last).mid(kAddedColumnsAt).trimmed() == "0", 5000);
    // Hiding the column again reads the shown rows alone.
    QVERIFY(chooseFormat("64-bit float", "Off"));
    std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
    QCOMPARE(rig_.device->context()->spanRegisters, 0);
}

bool EditorFormatsTest::writeSample() {
    if (!chooseFormat("32-bit float", "ABCD")) return false;
    keys(">>>>>");
    type("1.5");
    keys("vv");
    if (!chooseFormat("32-bit float", "Off") || !chooseFormat("Text", "4 registers")) return false;
    keys(">>>>>");
    type("a,\"b");
    keys("\n");
    if (!rig_.shown.isEmpty()) return false;
    if (!chooseFormat("32-bit unsigned", "ABCD") || !rig_.settle()) return false;
    // The rows show what was written once they have been read back.
    return QTest::qWaitFor([this] { return line(5).contains("a,\"b"); }, 5000) &&
           line(3).contains("1069547520");
}

// The CSV dump writes the line of the five columns (here without the hidden binary one, whose
// place stays empty) and then the shown added columns as fields, a text with a comma quoted.
// The values on the range's last rows take registers after the range.
void EditorFormatsTest::csvDumpAppendsTheShownColumns() {
    QVERIFY(open());
    QVERIFY(writeSample());
    // A click on the BINARY heading hides that column.
    const QSize cell = editor_->charSize();
    QTest::mouseClick(editor_, Qt::LeftButton, {},
                      QPoint(40 * cell.width(), 2 * cell.height() + 2));
    QVERIFY(editor_->hidden(kColumnBinary));
    DumpRange range;
    range.start = 10;
    range.end = 12;
    range.file = rig_.dir.filePath("dump.csv");
    QVERIFY(editor_->dumpToCsv(range));
    QCOMPARE(ReadAll(range.file), QString("10,3fc0,16320,16320,1069547520,?.\n"
                                          "11,0,0,0,24876,\n"
                                          "12,612c,24876,24876,1630282338,\"a,\"\"b\"\n"));
}

// Ctrl+C copies the heading and the selected rows (Shift+Down selects) in the shown columns,
// tab-separated; without a selection, the cursor row.
void EditorFormatsTest::copyGivesTheSelectedRows() {
    QVERIFY(open());
    QVERIFY(writeSample());
    keys("<<<<<<<");
    QCOMPARE(editor_->cursorRow(), kStart + 1);
    // Shift+Up twice selects from address 12, where Shift was first held, up to address 10.
    const QString heading = "4x REGISTER\tHEX\tVALUE\tSIGNED\tBINARY\tUINT32 ABCD\tTEXT\n";
    const QString rows[] = {"10\t3fc0\t16320\t16320\t0011_1111_1100_0000\t1069547520\t?.\n",
                            "11\t0\t0\t0\t0000_0000_0000_0000\t24876\t\n",
                            "12\t612c\t24876\t24876\t0110_0001_0010_1100\t1630282338\ta,\"b\n",
                            "13\t2262\t8802\t8802\t0010_0010_0110_0010\t576847872\t\"b\n"};
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up})
        QTest::keyClick(rig_.frame->windowHandle(), key, Qt::ShiftModifier);
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), heading + rows[0] + rows[1] + rows[2]);
    // Down past the row where the selection began: from there to address 13.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down})
        QTest::keyClick(rig_.frame->windowHandle(), key, Qt::ShiftModifier);
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), heading + rows[2] + rows[3]);
    // A key that moves without Shift ends the selection: the cursor row alone.
    keys("v");
    QTest::keyClick(rig_.frame->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             heading + "14\t0\t0\t0\t0000_0000_0000_0000\t0\t\n");
    QVERIFY(!editor_->editing());
}

// The number of display reads the simulator sees while the window shows one page: each cycle
// reads it in one request, and the cycles come no closer than the interval. The bounds hold on
// a loaded machine: it polls less, never more, and 2 seconds hold at least one 1-second cycle.
void EditorFormatsTest::pollIntervalBoundsTheReads_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<int>("expectedMs");
    QTest::addColumn<int>("least");  // reads in 2 seconds
    QTest::addColumn<int>("most");
    QTest::newRow("500 ms") << "500 ms" << 500 << 1 << 6;
    QTest::newRow("1 s") << "1 s" << 1000 << 1 << 4;
    // The cycle that the choice starts may come before the count.
    QTest::newRow("5 s") << "5 s" << 5000 << 0 << 2;
}

void EditorFormatsTest::pollIntervalBoundsTheReads() {
    QFETCH(QString, interval);
    QFETCH(int, expectedMs);
    QFETCH(int, least);
    QFETCH(int, most);
    QVERIFY(open());
    QVERIFY(editor_->shownRows() < 100);  // one request a cycle
    QVERIFY(choosePollInterval(interval));
    QCOMPARE(editor_->pollIntervalMs(), expectedMs);
    const int before = relay_->count(3);
    QTest::qWait(2000);
    const int reads = relay_->count(3) - before;
    QVERIFY2(reads >= least && reads <= most, qPrintable(QString::number(reads)));
    // Fastest: cycles back to back again.
    QVERIFY(choosePollInterval("As fast as possible"));
    std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
    QCOMPARE(rig_.device->context()->readInterval, 0);
}

// Preserve Desktop keeps each window's added columns and poll interval after its records;
// Restore Desktop opens the window with them. A file written without them opens the five
// columns alone.
void EditorFormatsTest::desktopFileKeepsTheColumns() {
    QVERIFY(open());
    QVERIFY(chooseFormat("32-bit float", "CDAB"));
    QVERIFY(chooseFormat("Text", "16 registers"));
    QVERIFY(choosePollInterval("250 ms"));
    const QString path = rig_.dir.filePath("kept.tsd");
    rig_.frame->chooseDesktopFile = [path](bool, const QString&) { return path; };
    rig_.frame->preserveDesktop();
    const ConnectionSettings record = rig_.device->settings();
    auto* mdi = rig_.frame->findChild<QMdiArea*>();
    mdi->closeAllSubWindows();
    QTRY_VERIFY(mdi->subWindowList().isEmpty());

    auto restored = [this, mdi](const QString& file) -> regEditWndClass* {
        rig_.frame->restoreDesktopFile(file);
        if (mdi->subWindowList().size() != 1) return nullptr;
        rig_.device = rig_.frame->activeDevice();
        if (!QTest::qWaitFor([this] { return rig_.device->connected(); }, 5000)) return nullptr;
        editor_ = qobject_cast<regEditWndClass*>(rig_.device->container()->shownChild());
        return editor_;
    };
    QVERIFY(restored(path) != nullptr);
    EditorFormats expected;
    expected.shown[FormatIndex(ValueFormat::kFloat32)] = true;
    expected.order[FormatIndex(ValueFormat::kFloat32)] = WordOrder::kCDAB;
    expected.shown[FormatIndex(ValueFormat::kText)] = true;
    expected.textSpan = 16;
    QVERIFY(editor_->formats() == expected);
    QCOMPARE(editor_->pollIntervalMs(), 250);
    QVERIFY(line(2).mid(kAddedColumnsAt).startsWith("      FLOAT CDAB  TEXT "));
    {
        std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
        QCOMPARE(rig_.device->context()->readInterval, 250);
    }
    mdi->closeAllSubWindows();
    QTRY_VERIFY(mdi->subWindowList().isEmpty());

    // Written as before: the count and the record, nothing after them.
    QString error;
    ConnectionSettings old = record;
    old.autoConnect = 1;
    QVERIFY(WriteDesktopFile(rig_.dir.filePath("old.tsd"), {old}, &error));
    QVERIFY(restored(rig_.dir.filePath("old.tsd")) != nullptr);
    QVERIFY(editor_->formats() == EditorFormats());
    QCOMPARE(editor_->pollIntervalMs(), kPollNotChosen);
    QCOMPARE(line(2).size(), kAddedColumnsAt);
    QVERIFY(rig_.shown.isEmpty());
}

QTEST_MAIN(EditorFormatsTest)
#include "editor_formats_test.moc"
