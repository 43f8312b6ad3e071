// The register editor's texts without a window: cells of the five columns, stale rows, edit
// texts and their parsing, go to, CSV lines and the LCD bitmap.
#include <QtTest>

#include <cstring>

#include "desktop/ui/register_cells.h"
#include "desktop/ui/register_dump.h"
#include "tools/devsim/lcd_picture.h"

using namespace tsltool;

// Checks the editor's text and bitmap functions by direct calls, without a window. Before a test
// slot runs, Qt Test calls the slot of the same name plus _data, then runs the test once for each
// row it added. QFETCH finds a column by name and type, so both slots must agree on them. The
// heading and bitmap tests have no table and run once. The class has no fields, so nothing passes
// from one slot to another.
class RegisterCellsTest : public QObject {
    Q_OBJECT
  private slots:
    void cells_data();
    void cells();
    void headingsHaveTheColumnWidths();
    void editTextsAndParsing_data();
    void editTextsAndParsing();
    void goTo_data();
    void goTo();
    void csvLines_data();
    void csvLines();
    void lcdBitmapMatchesThePicture();
};

void RegisterCellsTest::cells_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QString>("text");
    QTest::newRow("4x address counts from 1") << 0 << 3 << 39 << 0 << true << "       40 ";
    // Kind 3 adds one to the index, so 39 shows as 40, while kind 4 shows 39 itself.
    QTest::newRow("6x address counts from 0") << 0 << 4 << 39 << 0 << true << "       39 ";
    QTest::newRow("stale address still shown") << 0 << 3 << 0 << 0 << false << "        1 ";
    QTest::newRow("hex") << 1 << 3 << 0 << 0xBEEF << true << " beef ";
    QTest::newRow("value unsigned") << 2 << 3 << 0 << 65535 << true << "    65535 ";
    QTest::newRow("signed") << 3 << 3 << 0 << 65535 << true << "     -1 ";
    QTest::newRow("binary") << 4 << 3 << 0 << 0x8421 << true << " 1000_0100_0010_0001 ";
    QTest::newRow("coil shows 0 or 1") << 1 << 0 << 0 << 7 << true << "    1 ";
    // From here on the value 5 must not show: a stale cell holds dashes and is as long as a fresh
    // cell of its column, so the columns stay aligned.
    QTest::newRow("stale hex") << 1 << 3 << 0 << 5 << false << " ---- ";
    QTest::newRow("stale value") << 2 << 3 << 0 << 5 << false << " -------- ";
    QTest::newRow("stale signed") << 3 << 3 << 0 << 5 << false << " ------ ";
    QTest::newRow("stale binary") << 4 << 3 << 0 << 5 << false << " ------------------- ";
}

void RegisterCellsTest::cells() {
    QFETCH(int, column);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(int, value);
    QFETCH(bool, fresh);
    QFETCH(QString, text);
    char cell[kCellBufferSize];
    FormatCell(cell, sizeof cell, column, kind, index, static_cast<uint16_t>(value), fresh);
    QCOMPARE(QString::fromLatin1(cell), text);
}

void RegisterCellsTest::headingsHaveTheColumnWidths() {
    QCOMPARE(ColumnsOfKind(0), 2);
    QCOMPARE(ColumnsOfKind(1), 2);
    QCOMPARE(ColumnsOfKind(3), 5);
    QCOMPARE(QString(ColumnHeading(0, 2)), QString(" 3x REGISTER "));
    QCOMPARE(QString(ColumnHeading(0, 1)), QString(" 1x COIL     "));
    // Text columns line up only if each heading is exactly as long as its column is wide, trailing
    // spaces included.
    for (int kind = 0; kind < 5; ++kind)
        for (int c = 0; c < ColumnsOfKind(kind); ++c)
            QCOMPARE(static_cast<int>(std::strlen(ColumnHeading(c, kind))), kColumnWidths[c]);
}

void RegisterCellsTest::editTextsAndParsing_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("hex 1F") << 1 << 3 << "1F" << 31;
    QTest::newRow("binary 101") << 4 << 3 << "101" << 5;
    QTest::newRow("signed -1") << 3 << 3 << "-1" << 0xFFFF;
    QTest::newRow("value 123") << 2 << 3 << "123" << 123;
    QTest::newRow("empty gives 0") << 2 << 3 << "" << 0;
    QTest::newRow("stops at a stranger") << 2 << 3 << "12x4" << 12;
    QTest::newRow("too big keeps 16 bits") << 2 << 3 << "65537" << 1;
    QTest::newRow("coil stores 1") << 1 << 0 << "5" << 1;
    QTest::newRow("coil stores 0") << 1 << 0 << "0" << 0;
    QTest::newRow("address column stores nothing") << 0 << 3 << "77" << 0;
}

void RegisterCellsTest::editTextsAndParsing() {
    QFETCH(int, column);
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    // The QByteArray from toLatin1 lives until the end of the full expression, so the pointer
    // stays valid during the call.
    QCOMPARE(static_cast<int>(ParseEditValue(column, kind, typed.toLatin1().constData())), stored);
    // An edit started on a value reads back as that value.
    if (column != 0 && !typed.isEmpty() && !IsCoilKind(kind) && typed != "12x4" &&
        typed != "65537") {
        char text[kCellBufferSize];
        // The text is built from the stored value and not from what was typed, so its spelling may
        // differ; only the parsed result has to match. For -1 in the signed column the value
        // passed is 0xFFFF.
        EditTextOf(text, sizeof text, column, kind, 0, static_cast<uint16_t>(stored));
        QCOMPARE(ParseEditValue(column, kind, text), static_cast<uint16_t>(stored));
    }
}

void RegisterCellsTest::goTo_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");
    QTest::newRow("4x 10") << 3 << "10" << 9;
    // Addresses of kind 3 start at 1, so the index is 0 - 1, which wraps in 16 bits to 65535.
    QTest::newRow("4x 0 wraps to the last") << 3 << "0" << 65535;
    QTest::newRow("6x 0") << 4 << "0" << 0;
    QTest::newRow("6x 65536 wraps") << 4 << "65536" << 0;
}

void RegisterCellsTest::goTo() {
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(int, index);
    QCOMPARE(GoToIndex(kind, typed.toLatin1().constData()), index);
}

void RegisterCellsTest::csvLines_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("hiddenMask");
    QTest::addColumn<QString>("line");
    QTest::newRow("coil") << 0 << 1 << 0 << "10,1\n";
    QTest::newRow("all columns") << 3 << 0xFFFE << 0 << "10,fffe,65534,-2,1111111111111110\n";
    // Bit c of the mask hides column c: 0b00010 drops the hex field and leaves value, signed and
    // binary.
    QTest::newRow("hex hidden") << 3 << 5 << 0b00010 << "10,5,5,101\n";
    // Hiding the last column keeps the comma before it, so the line ends in one.
    QTest::newRow("binary hidden") << 3 << 5 << 0b10000 << "10,5,5,5,\n";
    // 0b01100 hides the value and signed columns; the two zeros left are hex and binary, each a
    // single digit without padding.
    QTest::newRow("zero") << 2 << 0 << 0b01100 << "10,0,0\n";
}

void RegisterCellsTest::csvLines() {
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, hiddenMask);
    QFETCH(QString, line);
    bool hidden[5];
    for (int c = 0; c < 5; ++c)
        hidden[c] = (hiddenMask >> c) & 1;
    char out[kCsvLineSize];
    const size_t n = FormatCsvLine(out, kind, 10, static_cast<uint16_t>(value), hidden);
    QCOMPARE(QString::fromLatin1(out, static_cast<qsizetype>(n)), line);
}

void RegisterCellsTest::lcdBitmapMatchesThePicture() {
    uint16_t registers[kLcdRegisters];
    devsim::DrawLcdTestPicture(registers);
    LcdBitmap bitmap;
    BuildLcdBitmap(registers, &bitmap);
    QCOMPARE(bitmap[0], uint8_t{'B'});
    QCOMPARE(bitmap[1], uint8_t{'M'});
    // The low two bytes of the little-endian file size: 62 bytes of headers and palette plus 128
    // rows of 8 bytes, 62 + 1024 = 1086.
    QCOMPARE(bitmap[2] | bitmap[3] << 8, 1086);
    QCOMPARE(static_cast<int>(bitmap[10]), 62);
    QCOMPARE(bitmap[22] | bitmap[23] << 8, 128);
    QCOMPARE(bitmap[54], uint8_t{255});  // colour 0 white
    QCOMPARE(bitmap[58], uint8_t{0});    // colour 1 black
    for (int row = 0; row < 128; ++row) {
        const int y = 127 - row;  // rows run bottom-up
        for (int x = 0; x < 64; ++x) {
            // 64 pixels at one bit each make 8 bytes, already a multiple of four, so the BMP rows
            // need no padding. The leftmost pixel is the top bit: x = 10 in row 0 is bit 5 of byte
            // 63.
            const uint8_t byte = bitmap[62 + row * 8 + x / 8];
            const bool black = (byte >> (7 - x % 8)) & 1;
            QVERIFY2(black == devsim::LcdTestPixel(x, y),
                     qPrintable(QString("%1,%2").arg(x).arg(y)));
        }
    }
}

QTEST_MAIN(RegisterCellsTest)
#include "register_cells_test.moc"
