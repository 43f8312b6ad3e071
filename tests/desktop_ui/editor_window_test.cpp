// The register editor inside a connected device window of the frame, against the simulator over
// Modbus TCP, driven with the keys and clicks a user makes: keys go to the frame's window and
// reach whatever has the focus there, as they do from the window system. What reaches the device
// is read back from the simulator's memory dump.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include "desktop/engine/poll_device.h"
#include "desktop/ui/connection_pool.h"
#include "desktop/ui/container_window.h"
#include "desktop/ui/device_window.h"
#include "desktop/ui/main_window.h"
#include "desktop/ui/message_box.h"
#include "desktop/ui/register_editor.h"
#include "desktop/ui/settings_page.h"
#include "devsim_process.h"
#include "frame_rig.h"
#include "peer_process.h"

using namespace tsltool;

namespace {

// Cell columns of the register editor's five columns (address, hex, value, signed, binary).
constexpr int kColumnX[5] = {0, 13, 19, 29, 37};

using testsupport::ReadAll;
using testsupport::UserHolding;

// Hands each modal window that comes up (a question, an input dialog) to `answer`, once.
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        timer_.callOnTimeout([this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == last_.data() || !modal->isVisible()) return;
            last_ = modal;
            ++answered;
            answer_(modal);
            // An answer that failed half-way leaves no window waiting for a click.
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
                dialog->reject();
        });
        timer_.start(10);
    }
    int answered = 0;

  private:
    std::function<void(QWidget*)> answer_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

}  // namespace

class EditorWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void enterFromTheFrameReachesTheEditorOnce();
    void clickElsewhereDropsTheTypedValue_data();
    void clickElsewhereDropsTheTypedValue();
    void outOfRangeValuesAreRefused_data();
    void outOfRangeValuesAreRefused();
    void signedEditStartsFromTheSignedValue();
    void stoppedPollingIsShownAndGreyed();
    void failedJobTextClearsWithTheNextSuccess();
    void lcdScreenshotAsksOncePerWindow();
    void slaveAddressEdges_data();
    void slaveAddressEdges();
    void fileNumberEdges_data();
    void fileNumberEdges();
    void csvDialogRangeFollowsTheKind_data();
    void csvDialogRangeFollowsTheKind();
    void csvColumnsFollowTheirOwnHiddenFlag_data();
    void csvColumnsFollowTheirOwnHiddenFlag();
    void consoleTabIsLabelled();

  private:
    // Starts the simulator with `simArgs` (and a dump) and connects a window to it on the given
    // start register; the editor then has the focus and its first row has been read.
    bool open(const QStringList& simArgs, int start, const QString& route = "1");
    void keys(const QString& typed);
    void clickCell(int row, int column);
    QString line(int n) const { return editor_->lineText(n); }
    QAction* viewAction(const QString& text);

    testsupport::FrameRig rig_;
    regEditWndClass* editor_ = nullptr;
};

void EditorWindowTest::initTestCase() {
    QVERIFY(rig_.prepare());
}

void EditorWindowTest::init() {
    QVERIFY(rig_.showFrame(1000, 800));
}

void EditorWindowTest::cleanup() {
    editor_ = nullptr;
    rig_.close();
}

bool EditorWindowTest::open(const QStringList& simArgs, int start, const QString& route) {
    if (!rig_.startDumpingSimulator(simArgs)) return false;
    SettingsPage* page = rig_.openPage(rig_.sim->port);
    if (page == nullptr) return false;
    page->findChild<QLineEdit*>("editorRoute")->setText(route);
    page->findChild<QLineEdit*>("startRegister")->setText(QString::number(start));
    editor_ = rig_.connectEditor(page);
    return editor_ != nullptr;
}

void EditorWindowTest::keys(const QString& typed) {
    for (QChar c : typed) {
        const Qt::Key key = testsupport::ScriptKey(c);
        QTest::keyClick(
            rig_.frame->windowHandle(),
            key != Qt::Key_unknown ? key : static_cast<Qt::Key>(c.toUpper().toLatin1()));
    }
}

void EditorWindowTest::clickCell(int row, int column) {
    const QSize cell = editor_->charSize();
    QTest::mouseClick(editor_, Qt::LeftButton, {},
                      QPoint((kColumnX[column] + 2) * cell.width(), (3 + row) * cell.height() + 2));
}

QAction* EditorWindowTest::viewAction(const QString& text) {
    for (QAction* a : rig_.frame->viewMenu()->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Enter and keypad Enter, sent to the frame's window, pass the frame's key filter once and
// reach the editor once: a typed value is written, a typed address is gone to.
void EditorWindowTest::enterFromTheFrameReachesTheEditorOnce() {
    QVERIFY(open({}, 31));
    keys(">>77\n");
    QVERIFY(!editor_->editing());
    // Keypad Enter at the frame widget itself: starts an edit on register 32, which Enter ends.
    keys("v");
    QTest::keyClick(rig_.frame.get(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(editor_->editing());
    keys(
        "\b"
        "5");
    QTest::keyClick(rig_.frame.get(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!editor_->editing());
    // Go to: Enter in the address column.
    keys("<<\n");
    QVERIFY(editor_->editing());
    keys(
        "\b\b"
        "500\n");
    QCOMPARE(editor_->cursorRow(), 499);
    QVERIFY(rig_.settle());
    QCOMPARE(UserHolding(rig_.stopAndDump()), QStringList({"31=77", "32=5"}));
}

void EditorWindowTest::clickElsewhereDropsTheTypedValue_data() {
    QTest::addColumn<QString>("before");  // typed at register 31, VALUE column
    QTest::addColumn<int>("row");         // clicked row (register 31 + row) and column
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("another row, then a value there")
        << "77" << 4 << 2 << "8^" << QStringList({"35=8"});
    QTest::newRow("another column") << "100" << 0 << 1 << "^" << QStringList();
    QTest::newRow("a run, then a row inside it") << "1v2" << 0 << 2 << "\n" << QStringList();
    QTest::newRow("the same cell keeps the edit") << "12" << 0 << 2 << "3\n"
                                                  << QStringList({"31=123"});
}

void EditorWindowTest::clickElsewhereDropsTheTypedValue() {
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, after);
    QFETCH(QStringList, written);
    QVERIFY(open({}, 31));
    keys(">>" + before);
    QVERIFY(editor_->editing());
    clickCell(row, column);
    keys(after);
    QVERIFY(rig_.settle());
    QCOMPARE(UserHolding(rig_.stopAndDump()), written);
    QVERIFY(rig_.shown.isEmpty());
}

void EditorWindowTest::outOfRangeValuesAreRefused_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("bad");   // refused, with the message
    QTest::addColumn<QString>("good");  // the correction, written
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("whileTyping");  // the key past the column's digits is refused
    const QString value = "VALUE takes a number from 0 to 65535";
    const QString signedText = "SIGNED takes a number from -32768 to 32767";
    const QString binary = "BINARY takes the digits 0 and 1, at most 16 of them";
    const QString hex = "HEX takes at most four hex digits (0 to FFFF)";
    QTest::newRow("value 65536") << 2 << "65536"
                                 << "65535" << 65535 << value << false;
    QTest::newRow("value 70000") << 2 << "70000"
                                 << "0" << 0 << value << false;
    QTest::newRow("signed 32768") << 3 << "32768"
                                  << "32767" << 32767 << signedText << false;
    QTest::newRow("signed -32769") << 3 << "-32769"
                                   << "-32768" << 32768 << signedText << false;
    QTest::newRow("binary 2") << 4 << "2"
                              << "1" << 1 << binary << false;
    QTest::newRow("binary 5") << 4 << "5"
                              << "0" << 0 << binary << false;
    QTest::newRow("binary 17 digits") << 4 << "11111111111111111"
                                      << "1111111111111111" << 65535 << binary << false;
    QTest::newRow("hex fifth digit") << 1 << "12345"
                                     << "FFFF" << 65535 << hex << true;
}

// A refused value leaves the edit open with the text as typed, and nothing goes out; the
// correction is written. Up, which commits first, does not move past a refused value either.
void EditorWindowTest::outOfRangeValuesAreRefused() {
    QFETCH(int, column);
    QFETCH(QString, bad);
    QFETCH(QString, good);
    QFETCH(int, stored);
    QFETCH(QString, message);
    QFETCH(bool, whileTyping);
    QVERIFY(open({}, 40));
    keys(QString(column, '>') + bad + (whileTyping ? "" : "\n"));
    QVERIFY(editor_->editing());
    QCOMPARE(rig_.shown.size(), 1);
    QCOMPARE(rig_.shown[0].first, QString("Range error"));
    QCOMPARE(rig_.shown[0].second, message);
    if (whileTyping) {
        QVERIFY2(line(3).mid(kColumnX[column], 6) == " 1234 ", qPrintable(line(3)));
    } else {
        keys("^v");
        QCOMPARE(editor_->cursorRow(), 39);
        QVERIFY(editor_->editing());
        QCOMPARE(rig_.shown.size(), 3);
    }
    const int boxes = static_cast<int>(rig_.shown.size());
    QVERIFY(rig_.settle());
    {
        std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
        QVERIFY(rig_.device->context()->writeQueue.empty());
    }
    keys(QString(20, '\b') + good + "\n");
    QVERIFY(!editor_->editing());
    QCOMPARE(rig_.shown.size(), boxes);
    QVERIFY(rig_.settle());
    const QStringList written = UserHolding(rig_.stopAndDump());
    QCOMPARE(written, stored == 0 ? QStringList() : QStringList({QString("40=%1").arg(stored)}));
}

// Enter on a SIGNED cell starts the edit from the signed value: -1, then 2 typed gives -12.
void EditorWindowTest::signedEditStartsFromTheSignedValue() {
    const QString load = rig_.dir.filePath("minus-one.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:20=65535\n");
    }
    QVERIFY(open({"--load", load}, 20));
    keys(">>>\n");
    QVERIFY(editor_->editing());
    QVERIFY2(line(3).mid(kColumnX[3], 8).startsWith(" -1 "), qPrintable(line(3)));
    keys("2\n");
    QVERIFY(rig_.shown.isEmpty());
    QVERIFY(rig_.settle());
    QCOMPARE(UserHolding(rig_.stopAndDump()), QStringList({"20=65524"}));
}

namespace {

// The darkest pixel's lightness inside a cell: the text's own colour where glyph stems are.
int DarkestIn(const QImage& image, const QRect& cell) {
    int darkest = 255;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
    return darkest;
}

}  // namespace

// F9 stops the display reads: the status line says so and the values, no longer refreshed,
// are drawn grey (and a value changed on the device stays as it was). F9 again brings both back.
void EditorWindowTest::stoppedPollingIsShownAndGreyed() {
    const QString load = rig_.dir.filePath("hundred.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:5=100\n");
    }
    QVERIFY(open({"--load", load}, 5));
    QTRY_COMPARE(line(1), QString("Running Normally"));
    const QSize cell = editor_->charSize();
    const QRect valueCell(kColumnX[2] * cell.width(), 3 * cell.height(), 10 * cell.width(),
                          cell.height());
    const int textLightness = editor_->palette().color(QPalette::Text).lightness();
    QVERIFY(DarkestIn(editor_->grab().toImage(), valueCell) <= textLightness + 40);

    keys("~");
    QCOMPARE(line(1), QString("Polling Stopped (F9 resumes)"));
    // The device's value changes; the window keeps the old one, in grey.
    const testsupport::RunResult wrote =
        testsupport::RunProgram({"mbpoll", "-m", "tcp", "-p", std::to_string(rig_.sim->port), "-a",
                                 "1", "-r", "5", "-t", "4", "-1", "127.0.0.1", "200"},
                                10000);
    QCOMPARE(wrote.status, 0);
    QTest::qWait(400);  // several polling periods
    QVERIFY2(line(3).contains("      100 "), qPrintable(line(3)));
    const QColor grey = editor_->palette().color(QPalette::Disabled, QPalette::Text);
    QVERIFY(DarkestIn(editor_->grab().toImage(), valueCell) >= grey.lightness() - 40);
    QVERIFY(grey.lightness() - 40 > textLightness + 40);

    keys("~");
    QTRY_VERIFY_WITH_TIMEOUT(line(3).contains("      200 "), 5000);
    QCOMPARE(line(1), QString("Running Normally"));
    QVERIFY(DarkestIn(editor_->grab().toImage(), valueCell) <= textLightness + 40);
}

// A failed write's text goes once later requests succeed: while polling, after the failure
// countdown; with polling stopped, with the next write that succeeds.
void EditorWindowTest::failedJobTextClearsWithTheNextSuccess() {
    // Inputs (1x) cannot be written: such a write fails while their display reads succeed.
    QVERIFY(open({}, 10));
    viewAction("Edit 1x registers")->trigger();
    QTRY_COMPARE(line(1), QString("Running Normally"));
    keys(">1\n");
    const QString failed = "Modbus Command Over Range";
    QTRY_COMPARE_WITH_TIMEOUT(line(1), failed, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(line(1), QString("Running Normally"), 5000);

    keys("~1\n");
    QTRY_COMPARE_WITH_TIMEOUT(line(1), "Polling Stopped (F9 resumes) - " + failed, 5000);
    viewAction("Edit 4x registers")->trigger();
    keys("v7\n");
    QTRY_COMPARE_WITH_TIMEOUT(line(1), QString("Polling Stopped (F9 resumes)"), 5000);
    QVERIFY(rig_.settle());
    QCOMPARE(UserHolding(rig_.stopAndDump()), QStringList({"11=7"}));
}

// The screenshot's command is a write to register 8174: the window asks first, naming the
// register and the device, and only once. A "No" writes nothing.
void EditorWindowTest::lcdScreenshotAsksOncePerWindow() {
    QVERIFY(open({}, 1));
    QStringList questions;
    bool yes = false;
    ModalAnswerer answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box != nullptr);
        questions << box->text();
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    int files = 0;
    editor_->askBitmapFile = [&] {
        ++files;
        return rig_.dir.filePath(QString("lcd%1.bmp").arg(files));
    };
    QAction* take = viewAction("Take LCD Screenshot");
    QVERIFY(take != nullptr);
    take->trigger();
    QCOMPARE(questions.size(), 1);
    QCOMPARE(files, 0);
    const QString description = QString("Modbus TCP 127.0.0.1:%1").arg(rig_.sim->port);
    QVERIFY2(questions[0].contains("register 8174 of " + description + ", slave 1"),
             qPrintable(questions[0]));
    QVERIFY(rig_.readHolding(8173) != 0xCBCB);
    yes = true;
    take->trigger();
    take->trigger();
    QCOMPARE(questions.size(), 2);
    QCOMPARE(files, 2);
    QCOMPARE(QFileInfo(rig_.dir.filePath("lcd2.bmp")).size(), qint64{1086});
    QVERIFY2(rig_.shown.isEmpty(), qPrintable(rig_.shown.isEmpty() ? "" : rig_.shown[0].second));
    QVERIFY(rig_.stopAndDump().contains("\n4x:8174=52171\n"));
}

void EditorWindowTest::slaveAddressEdges_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("255 last good") << "255" << true;
    QTest::newRow("256 first bad") << "256" << false;
    QTest::newRow("0 last good") << "0" << true;
    QTest::newRow("-1 first bad") << "-1" << false;
    QTest::newRow("256 after a good drop") << "1,256" << false;
    QTest::newRow("two drops") << "1,255" << true;
}

// "Set slave address": a refused text shows the boundary message and keeps the old slave; an
// accepted one is where the next write goes (the simulator keeps one memory per unit).
void EditorWindowTest::slaveAddressEdges() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QVERIFY(open({"--unit", "1", "--unit", "255"}, 3));
    QStringList answers{typed};
    ModalAnswerer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog != nullptr);
        if (answers.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(answers.takeFirst());
        dialog->accept();
    });
    viewAction("Set slave address")->trigger();
    QCOMPARE(answer.answered, accepted ? 1 : 2);
    if (accepted) {
        QVERIFY(rig_.shown.isEmpty());
    } else {
        QCOMPARE(rig_.shown.size(), 1);
        QCOMPARE(rig_.shown[0].first, QString("Boundary Error"));
        QCOMPARE(rig_.shown[0].second, QString("Slave addresses must be between 0 and 255"));
    }
    QCOMPARE(editor_->captionSuffix(),
             QString("Register Editor - Editing %1").arg(accepted ? typed : "1"));
    // The write goes to the slave shown: unit 255 after "255", unit 1 after a refusal.
    if (typed != "255" && accepted) return;
    keys(">>9\n");
    QVERIFY(rig_.settle());
    const QString dump = rig_.stopAndDump();
    QVERIFY2(dump.contains(QString("u%1:4x:3=9\n").arg(accepted ? "255" : "1")), qPrintable(dump));
    QCOMPARE(dump.count(":4x:3="), 1);
}

void EditorWindowTest::fileNumberEdges_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("file");  // -1: refused
    QTest::newRow("abc") << "abc" << -1;
    QTest::newRow("12abc") << "12abc" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("65535") << "65535" << 65535;
    QTest::newRow("65536") << "65536" << -1;
}

void EditorWindowTest::fileNumberEdges() {
    QFETCH(QString, typed);
    QFETCH(int, file);
    QVERIFY(open({}, 1));
    {
        std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
        rig_.device->context()->file = 7;
    }
    QStringList answers{typed};
    ModalAnswerer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog != nullptr);
        if (answers.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(answers.takeFirst());
        dialog->accept();
    });
    viewAction("Set 6x file")->trigger();
    std::lock_guard<std::mutex> guard(rig_.device->context()->lock);
    if (file < 0) {
        QCOMPARE(answer.answered, 2);
        QCOMPARE(rig_.shown.size(), 1);
        QCOMPARE(rig_.shown[0].first, QString("Range error"));
        QCOMPARE(rig_.device->context()->file, 7);
    } else {
        QCOMPARE(answer.answered, 1);
        QVERIFY(rig_.shown.isEmpty());
        QCOMPARE(rig_.device->context()->file, file);
    }
}

void EditorWindowTest::csvDialogRangeFollowsTheKind_data() {
    QTest::addColumn<int>("kind");  // View menu item: 3 for 4x, 4 for 6x
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("4x start 0") << 3 << "0"
                                << "5" << false;
    QTest::newRow("4x start 1") << 3 << "1"
                                << "2" << true;
    QTest::newRow("4x end 65536") << 3 << "65535"
                                  << "65536" << true;
    QTest::newRow("4x end 65537") << 3 << "65535"
                                  << "65537" << false;
    QTest::newRow("6x start -1") << 4 << "-1"
                                 << "1" << false;
    QTest::newRow("6x start 0") << 4 << "0"
                                << "1" << true;
    QTest::newRow("6x end 65535") << 4 << "9999"
                                  << "65535" << true;
    QTest::newRow("6x end 65536") << 4 << "9999"
                                  << "65536" << false;
    QTest::newRow("not a number") << 3 << "1x"
                                  << "2" << false;
}

// The dump dialog shows a whole path and a Browse button, and takes the range in the addresses
// the kind shows; 4x register 65536 can be dumped.
void EditorWindowTest::csvDialogRangeFollowsTheKind() {
    QFETCH(int, kind);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, accepted);
    const QString load = rig_.dir.filePath("last.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:1=11\n4x:65535=35\n4x:65536=36\n");
    }
    QVERIFY(open({"--load", load}, 1));
    const QStringList kinds{"Edit 0x registers", "Edit 1x registers", "Edit 3x registers",
                            "Edit 4x registers", "Edit 6x registers"};
    viewAction(kinds[kind])->trigger();
    const QString csv = rig_.dir.filePath(QString("a-rather-long-folder-name/dump-%1.csv")
                                              .arg(QTest::currentDataTag())
                                              .replace(' ', '-'));
    QVERIFY(QDir().mkpath(QFileInfo(csv).absolutePath()));
    int dialogs = 0;
    ModalAnswerer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        QVERIFY(dialog != nullptr);
        if (++dialogs > 1) return;
        QCOMPARE(dialog->windowTitle(), QString("Dump register range"));
        auto* file = dialog->findChild<QComboBox*>("csvFile");
        auto* browse = dialog->findChild<QPushButton*>("browse");
        QVERIFY(file != nullptr && browse != nullptr && browse->isVisible());
        // A path of a usual length shows whole in the field.
        const QString usual = "/home/operator/commissioning/plant-north/registers-4x-0001.csv";
        QVERIFY2(
            file->lineEdit()->width() > file->lineEdit()->fontMetrics().horizontalAdvance(usual),
            qPrintable(QString("field %1 px").arg(file->lineEdit()->width())));
        file->setEditText(csv);
        dialog->findChild<QLineEdit*>("start")->setText(start);
        dialog->findChild<QLineEdit*>("end")->setText(end);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        // A refused range keeps the dialog open (the answerer cancels it then).
        QCOMPARE(dialog->isVisible(), !accepted);
    });
    viewAction("Dump range to CSV")->trigger();
    QCOMPARE(dialogs, 1);
    if (!accepted) {
        QCOMPARE(rig_.shown.size(), 1);
        QCOMPARE(rig_.shown[0].second, QString("A valid number is required"));
        QVERIFY(!QFile::exists(csv));
        return;
    }
    for (const auto& box : rig_.shown)
        QVERIFY(box.second != "A valid number is required");
    if (kind == 3 && end == "65536")
        QCOMPARE(ReadAll(csv), QString("65535,23,35,35,100011\n65536,24,36,36,100100\n"));
    if (kind == 3 && start == "1") QCOMPARE(ReadAll(csv), QString("1,b,11,11,1011\n2,0,0,0,0\n"));
}

void EditorWindowTest::csvColumnsFollowTheirOwnHiddenFlag_data() {
    QTest::addColumn<int>("hidden");
    QTest::addColumn<QString>("lines");
    QTest::newRow("hex hidden") << 1 << "6,65535,-1,1111111111111111\n";
    QTest::newRow("value hidden") << 2 << "6,ffff,-1,1111111111111111\n";
    QTest::newRow("signed hidden") << 3 << "6,ffff,65535,1111111111111111\n";
    QTest::newRow("binary hidden") << 4 << "6,ffff,65535,-1,\n";
}

// A click on a heading hides that column, and the dump leaves out that column alone.
void EditorWindowTest::csvColumnsFollowTheirOwnHiddenFlag() {
    QFETCH(int, hidden);
    QFETCH(QString, lines);
    const QString load = rig_.dir.filePath("six.txt");
    {
        QFile f(load);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4x:6=65535\n");
    }
    QVERIFY(open({"--load", load}, 6));
    const QSize cell = editor_->charSize();
    QTest::mouseClick(editor_, Qt::LeftButton, {},
                      QPoint((kColumnX[hidden] + 2) * cell.width(), 2 * cell.height() + 2));
    for (int c = 1; c < 5; ++c)
        QCOMPARE(editor_->hidden(c), c == hidden);
    const QString csv = rig_.dir.filePath(QString("hidden%1.csv").arg(hidden));
    editor_->askDumpRange = [&](DumpRange* range) {
        *range = {csv, 6, 6};
        return true;
    };
    viewAction("Dump range to CSV")->trigger();
    QCOMPARE(ReadAll(csv), lines);
}

void EditorWindowTest::consoleTabIsLabelled() {
    QVERIFY(open({}, 1));
    QCOMPARE(rig_.device->tabBar()->count(), 2);
    QCOMPARE(rig_.device->tabBar()->tabText(0), QString("Register Editor"));
    QCOMPARE(rig_.device->tabBar()->tabText(1), QString("Script Console"));
}

QTEST_MAIN(EditorWindowTest)
#include "editor_window_test.moc"
