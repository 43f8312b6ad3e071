// The register editor's added columns without a window: the saved text of the chosen formats
// and poll interval, the cells at the end of the registers and before their registers are read,
// and the view block after the records of a desktop file.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "desktop/ui/desktop_file.h"
#include "desktop/ui/register_formats.h"
#include "desktop/ui/view_options.h"

using namespace tsltool;

namespace {

// Checks how register format columns and view options are written, read back and drawn, without
// opening a window. Most tests are table driven: a data function lists rows, and the test of the
// same name runs once per row. The options text goes through a parse, write and parse again. Cells
// are built from a full 65536-register cache whose last four registers are set. The desktop file
// test writes two records with their views, may swap the bytes after them, and reads the file
// back. The numbers here index kFormats and the shown array.
constexpr int kU32 = 0, kS32 = 1, kF32 = 2, kF64 = 3, kText = 4;

// Default settings that differ only by description, so a test can tell which record came back in
// which place.
ConnectionSettings Record(const char* description) {
    ConnectionSettings s = DefaultSettings();
    s.magic = kSettingsMagic;
    SetText(&s.description, description);
    return s;
}

}  // namespace

class RegisterFormatsTest : public QObject {
    Q_OBJECT
  private slots:
    void optionsText_data();
    void optionsText();
    void cellsAtTheEdges_data();
    void cellsAtTheEdges();
    void valuesAsNumbers();
    void desktopFileViews_data();
    void desktopFileViews();
};

void RegisterFormatsTest::optionsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QString>("written");  // what the options read give back; empty: refused
    QTest::newRow("nothing chosen") << "" << true << "u32=off s32=off f32=off f64=off text=off";
    // The lower-case dcba comes back as DCBA: orders are read in either case and written in
    // capitals.
    QTest::newRow("orders and a poll interval")
        << "u32=ABCD s32=dcba f32=CDAB f64=BADC text=16 poll=500" << true
        << "u32=ABCD s32=DCBA f32=CDAB f64=BADC text=16 poll=500";
    QTest::newRow("unknown words are passed over")
        << "colour=red f32=CDAB later" << true << "u32=off s32=off f32=CDAB f64=off text=off";
    // An interval of 0 is still a choice and is written out, whereas a text without poll gives
    // none back.
    QTest::newRow("fastest poll") << "poll=0" << true
                                  << "u32=off s32=off f32=off f64=off text=off poll=0";
    QTest::newRow("slowest poll") << "poll=5000" << true
                                  << "u32=off s32=off f32=off f64=off text=off poll=5000";
    // 200 lies between the accepted 0 and 5000, so a range check alone would not be enough to
    // refuse it.
    QTest::newRow("poll not offered") << "poll=200" << false << "";
    QTest::newRow("poll not a number") << "poll=fast" << false << "";
    QTest::newRow("order not known") << "u32=ABDC" << false << "";
    QTest::newRow("text span not offered") << "text=6" << false << "";
    QTest::newRow("text span with a tail") << "text=8x" << false << "";
}

void RegisterFormatsTest::optionsText() {
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(QString, written);
    ViewOptions options;
    options.formats.shown[kU32] = true;  // a refused text leaves this alone
    const ViewOptions before = options;
    QCOMPARE(ParseViewOptionsText(text.toStdString(), &options), reads);
    if (!reads) {
        QVERIFY(options == before);
        return;
    }
    // Options started with u32 shown, yet a text that does not name u32 must give u32=off: an
    // accepted text replaces the old choice instead of adding to it.
    QCOMPARE(QString::fromStdString(ViewOptionsText(options)), written);
    ViewOptions again;
    QVERIFY(ParseViewOptionsText(ViewOptionsText(options), &again));
    QVERIFY(again == options);
}

void RegisterFormatsTest::cellsAtTheEdges_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("stale");      // a register left unread, -1 for none
    QTest::addColumn<QString>("value");  // the cell's text without its padding
    // Registers 65532..65535 hold 0x3FC0 0x0000 0x4142 0x4300 ("ABC" from 65534 on).
    QTest::newRow("float ABCD") << kF32 << 0 << 2 << 65532 << -1 << "1.5";
    // CDAB puts the second register first: 0x0000 0x3FC0 makes 0x00003FC0, which is 16320 times
    // 2^-149.
    QTest::newRow("float CDAB, a denormal") << kF32 << 1 << 2 << 65532 << -1 << "2.2869e-41";
    QTest::newRow("uint32 on the last pair") << kU32 << 0 << 2 << 65534 << -1 << "1094861568";
    // DCBA reverses all four bytes: 41 42 43 00 becomes 0x00434241, or 4407873.
    QTest::newRow("int32 on the last pair, DCBA") << kS32 << 3 << 2 << 65534 << -1 << "4407873";
    // The pair would need register 65536, one past the cache, so the cell is blank rather than
    // dashed.
    QTest::newRow("uint32 past the last register") << kU32 << 0 << 2 << 65535 << -1 << "";
    QTest::newRow("double on the last four")
        << kF64 << 0 << 4 << 65532 << -1 << "0.12500003038851304";
    QTest::newRow("double past the last register") << kF64 << 0 << 4 << 65533 << -1 << "";
    QTest::newRow("second register unread") << kF32 << 0 << 2 << 65532 << 65533 << "-";
    QTest::newRow("register before it unread") << kF32 << 0 << 2 << 65532 << 65531 << "1.5";
    QTest::newRow("text on the last two") << kText << 0 << 2 << 65534 << -1 << "ABC";
    // The bytes are 3F C0 00 00 and then ABC. 0xC0 shows as a dot, and the zero after it ends the
    // text, so ABC never appears.
    QTest::newRow("text stops at the zero byte") << kText << 0 << 4 << 65532 << -1 << "?.";
    QTest::newRow("text past the last register") << kText << 0 << 4 << 65533 << -1 << "";
}

void RegisterFormatsTest::cellsAtTheEdges() {
    QFETCH(int, format);
    QFETCH(int, order);
    QFETCH(int, span);
    QFETCH(int, index);
    QFETCH(int, stale);
    QFETCH(QString, value);
    static uint16_t cache[65536];
    static uint8_t fresh[65536];
    // The arrays are static and outlive a row, so every register is marked read again before this
    // row's stale one is cleared.
    std::memset(fresh, 1, sizeof fresh);
    cache[65532] = 0x3FC0;
    cache[65533] = 0x0000;
    cache[65534] = 0x4142;
    cache[65535] = 0x4300;
    if (stale >= 0) fresh[stale] = 0;
    const FormatColumn column{kFormats[format], static_cast<WordOrder>(order), span};
    const int width = FormatColumnWidth(column);
    QString cell;
    // Dashes fill the cell except for one space on each side. Text sits left after a space, and
    // numbers sit right before one.
    if (value == "-")
        cell = " " + QString(width - 2, '-') + " ";
    else if (format == kText)
        cell = (" " + value).leftJustified(width);
    else
        cell = value.rightJustified(width - 1) + " ";
    QCOMPARE(QString::fromStdString(FormatColumnCell(column, cache, fresh, index)), cell);
    // Heading and cell must be equally wide or the columns would not line up.
    QCOMPARE(static_cast<int>(FormatColumnHeading(column).size()), width);
}

void RegisterFormatsTest::valuesAsNumbers() {
    uint16_t cache[65536] = {};
    cache[10] = 0xFFFF;
    cache[11] = 0xFFFE;
    FormatColumn column{ValueFormat::kSigned32, WordOrder::kABCD, 2};
    double value = 0;
    QVERIFY(FormatValueNumber(column, cache, 10, &value));
    // ABCD joins the registers as 0xFFFFFFFE, which is -2 when signed.
    QCOMPARE(value, -2.0);
    column.format = ValueFormat::kUnsigned32;
    column.order = WordOrder::kCDAB;
    QVERIFY(FormatValueNumber(column, cache, 10, &value));
    QCOMPARE(value, 4294901759.0);  // 0xFFFEFFFF
    QVERIFY(FormatValueNumber(column, cache, 65534, &value));
    // The pair at 65534 is the last that fits; at 65535 the second half is missing.
    QVERIFY(!FormatValueNumber(column, cache, 65535, &value));
    column.format = ValueFormat::kText;
    column.span = 4;
    QVERIFY(!FormatValueNumber(column, cache, 10, &value));
}

// Views written after the records come back with them; a reader of the records alone sees the
// records it always saw; a file without the block or with a broken one still loads.
void RegisterFormatsTest::desktopFileViews_data() {
    QTest::addColumn<QByteArray>("tail");  // replaces what the writer put after the records
    QTest::addColumn<bool>("viewsRead");
    QTest::newRow("as written") << QByteArray("keep") << true;
    QTest::newRow("no block, as files were written before") << QByteArray() << false;
    // The explicit length keeps the zero bytes. The literal is split because a, b and c are hex
    // digits and would otherwise join the \x00 escape.
    QTest::newRow("another tag") << QByteArray(
                                        "TSDVIEW2\x03\x00"
                                        "abc\x00\x00",
                                        15)
                                 << false;
    // The second length says 9 but only three bytes follow. The first text is whole, yet it must
    // not be returned either.
    QTest::newRow("cut in the second text") << QByteArray(
                                                   "TSDVIEW1\x05\x00poll=\x09\x00"
                                                   "f32",
                                                   20)
                                            << false;
    // Only one byte of the second two-byte length is there.
    QTest::newRow("length cut") << QByteArray("TSDVIEW1\x05\x00poll=\x09", 16) << false;
}

void RegisterFormatsTest::desktopFileViews() {
    QFETCH(QByteArray, tail);
    QFETCH(bool, viewsRead);
    QTemporaryDir dir;
    const QString path = dir.filePath("views.tsd");
    const std::vector<ConnectionSettings> records = {Record("first"), Record("second")};
    const std::vector<std::string> views = {"f32=CDAB poll=500", ""};
    QString error;
    QVERIFY(WriteDesktopFile(path, records, &error, &views));
    if (tail != "keep") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Cuts the file right after the two records, keeping the four bytes ahead of them, so the
        // tail lands where the view block began.
        QVERIFY(file.resize(4 + 2 * static_cast<qint64>(kSettingsSize)));
        QVERIFY(file.seek(file.size()));
        file.write(tail);
    }
    // The old entry must be gone after the read, even when no views are found.
    std::vector<std::string> read = {"left over"};
    const auto back = ReadDesktopFile(path, &error, &read);
    QVERIFY2(back.has_value(), qPrintable(error));
    QCOMPARE(back->size(), size_t{2});
    QCOMPARE(QString::fromStdString(TextOf((*back)[1].description)), QString("second"));
    QCOMPARE(read.size(), size_t{2});
    QCOMPARE(read == views, viewsRead);
    // Without a usable block there is still one empty text per record, so views and records keep
    // matching by index.
    if (!viewsRead) QVERIFY(read[0].empty() && read[1].empty());
    // Without asking for the views, the records alone.
    QVERIFY(ReadDesktopFile(path, &error).has_value());
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(RegisterFormatsTest)
#include "register_formats_test.moc"
