// The connection record, its description, route texts, the recent list in the settings store
// and the connection pool's keys, sharing and sweep.
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <random>

#include "desktop/ui/connection_pool.h"
#include "desktop/ui/connection_settings.h"
#include "desktop/ui/recent_connections.h"
#include "desktop/ui/route_text.h"

using namespace tsltool;

namespace {

// Pins down the byte layout of a connection record and the rules built on it: how texts are cut,
// how descriptions and routes are written, which entries the recent list keeps or merges, and when
// the pool shares or destroys a connection. Valid builds a record that the recent list accepts,
// BytesOf turns one into the bytes that are stored or compared, and U32At reads a little-endian
// number back out of a written record. The tests share only a temporary folder, in which each ini
// file name belongs to one test. Methods ending in _data supply the rows for the method of the
// same name.
uint32_t U32At(const SettingsBytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The port text goes into both the serial port and the host, so one helper serves TCP and serial
// types. The magic is set because the recent list skips a stored record without it, and the
// description is built last because it is derived from the fields above.
std::unique_ptr<ConnectionSettings> Valid(int32_t type, const char* port, int32_t baud = 19200) {
    auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
    s->magic = kSettingsMagic;
    s->type = type;
    SetText(&s->serialPort, port);
    SetText(&s->host, port);
    s->baud = baud;
    DescribeSettings(s.get());
    return s;
}

QByteArray BytesOf(const ConnectionSettings& s) {
    SettingsBytes bytes;
    WriteSettings(s, &bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A connection that records its own end, to see when the pool destroys it.
class CountedConnection : public engine::PLCConnection {
  public:
    explicit CountedConnection(int* destroyed) : destroyed_(destroyed) {}
    ~CountedConnection() override { ++*destroyed_; }

  private:
    int* destroyed_;
};

}  // namespace

class RecordsTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void defaultsAtTheirOffsets_data();
    void defaultsAtTheirOffsets();
    void defaultFieldsAndTexts();
    void roundTripIsByteExact();
    void wrongSizeIsRefused();
    void descriptions_data();
    void descriptions();
    void routeTexts_data();
    void routeTexts();
    void recentFallsBackOnAnEmptyOrOldStore();
    void recentSkipsBadValuesAndLoadsTheRest();
    void recentStoreAndLoadRoundTrip();
    void recentNoteMovesToFrontAndKeepsTen();
    void recentSymaxReplacesUnlessRoutesDiffer();
    void poolKeys_data();
    void poolKeys();
    void poolSharesAndSweeps();

  private:
    // QSettings cannot be copied; returning it unnamed builds it straight in the caller's
    // variable. Two calls with the same name open the same file.
    QSettings store(const char* name) {
        return QSettings(dir_.filePath(name), QSettings::IniFormat);
    }
    QTemporaryDir dir_;
};

// Offsets count from the start of the record and the fields are packed. A route takes 33 numbers
// of four bytes, so the default route at 0x0008 ends at 0x008C. A text area takes 0x4000 bytes, so
// the host at 0x008E ends where the description starts, at 0x408E. Rows called not set expect the
// 0xFF fill.
void RecordsTest::defaultsAtTheirOffsets_data() {
    QTest::addColumn<qulonglong>("at");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("width");
    QTest::newRow("magic not set") << 0x0000ull << 0xFFFFFFFFu << 4;
    QTest::newRow("type TCP") << 0x0004ull << 0u << 4;
    QTest::newRow("default route 255") << 0x0008ull << 255u << 4;
    QTest::newRow("default route end") << 0x000Cull << 0xFFFFFFFFu << 4;
    QTest::newRow("net to net off") << 0x008Cull << 0u << 1;
    QTest::newRow("priority not set") << 0x008Dull << 0xFFu << 1;
    QTest::newRow("host text") << 0x008Eull << uint('<') << 1;
    QTest::newRow("description not set") << 0x408Eull << 0xFFu << 1;
    QTest::newRow("tcp port") << 0x808Eull << 502u << 4;
    QTest::newRow("async reads") << 0x8092ull << 1u << 4;
    QTest::newRow("timeout") << 0x8096ull << 5000u << 4;
    QTest::newRow("serial port text") << 0x809Aull << uint('C') << 1;
    QTest::newRow("baud") << 0xC09Aull << 19200u << 4;
    QTest::newRow("stop bits") << 0xC09Eull << 0u << 4;
    QTest::newRow("data bits") << 0xC0A2ull << 8u << 4;
    QTest::newRow("parity even") << 0xC0A6ull << 2u << 4;
    QTest::newRow("error checking BCC") << 0xC0AAull << 0u << 4;
    QTest::newRow("register editor") << 0xC0AEull << 1u << 1;
    QTest::newRow("no multi writes") << 0xC0AFull << 0u << 1;
    QTest::newRow("no single writes") << 0xC0B0ull << 0u << 1;
    QTest::newRow("script console not set") << 0xC0B1ull << 0xFFu << 1;
    QTest::newRow("kind 4x") << 0xC0B2ull << 3u << 4;
    QTest::newRow("6x file") << 0xC0B6ull << 0u << 4;
    QTest::newRow("editor route 255") << 0xC0BAull << 255u << 4;
    QTest::newRow("editor route end") << 0xC0BEull << 0xFFFFFFFFu << 4;
    QTest::newRow("start register") << 0xC13Eull << 0u << 4;
    QTest::newRow("read count") << 0xC142ull << 0u << 4;
    QTest::newRow("auto connect") << 0xC146ull << 0u << 1;
    // The last field: 0xC147 plus four bytes is 0xC14B, the 49483 bytes of the whole record.
    QTest::newRow("run-time link") << 0xC147ull << 0xFFFFFFFFu << 4;
}

void RecordsTest::defaultsAtTheirOffsets() {
    QFETCH(qulonglong, at);
    QFETCH(uint, value);
    QFETCH(int, width);
    SettingsBytes bytes;
    WriteSettings(DefaultSettings(), &bytes);
    QCOMPARE(width == 4 ? U32At(bytes, at) : bytes[at], value);
}

void RecordsTest::defaultFieldsAndTexts() {
    QCOMPARE(sizeof(SettingsBytes), size_t{49483});
    SettingsBytes bytes;
    WriteSettings(DefaultSettings(), &bytes);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&bytes[offset::kHost]), 12),
             QByteArray("<host name>\0", 12));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&bytes[offset::kSerialPort]), 6),
             QByteArray("COM1:\0", 6));
    // The fill shows behind the texts.
    QCOMPARE(bytes[offset::kHost + 12], uint8_t{0xFF});
    QCOMPARE(bytes[offset::kSerialPort + 6], uint8_t{0xFF});
    QCOMPARE(bytes[offset::kEditorRoute + 4 * 32], uint8_t{0xFF});
}

void RecordsTest::roundTripIsByteExact() {
    std::mt19937 random(7);
    SettingsBytes in;
    for (uint8_t& b : in)
        b = static_cast<uint8_t>(random());
    auto record = std::make_unique<ConnectionSettings>();
    // Random bytes must be accepted: a missing magic is no reason to refuse a record at this
    // level, and it is the recent list's load that skips one.
    QVERIFY(ReadSettings(in.data(), in.size(), record.get()));
    SettingsBytes out;
    WriteSettings(*record, &out);
    QVERIFY(in == out);
    // A text area without its NUL is cut at the area's end.
    std::memset(&in[offset::kHost], 'h', kTextAreaSize);
    QVERIFY(ReadSettings(in.data(), in.size(), record.get()));
    // With no NUL, the text is the whole area. SetText, in contrast, keeps one byte for the NUL,
    // so a text five characters too long is cut to kTextAreaSize - 1.
    QCOMPARE(TextOf(record->host).size(), kTextAreaSize);
    SetText(&record->host, std::string(kTextAreaSize + 5, 'x'));
    QCOMPARE(TextOf(record->host).size(), kTextAreaSize - 1);
}

void RecordsTest::wrongSizeIsRefused() {
    // One byte more than a record, so that the longer size below still lies within the buffer.
    std::vector<uint8_t> bytes(kSettingsSize + 1, 0);
    auto record = std::make_unique<ConnectionSettings>(DefaultSettings());
    QVERIFY(!ReadSettings(bytes.data(), kSettingsSize - 1, record.get()));
    QVERIFY(!ReadSettings(bytes.data(), kSettingsSize + 1, record.get()));
    QCOMPARE(record->tcpPort, 502);  // untouched
}

// Parity 0, 1 and 2 show as N, O and E. Stop bits are a code, not a count: 0 shows as 1, while 1
// and 2 both show as 2. Sy/max texts leave the line parameters out.
void RecordsTest::descriptions_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("netToNet");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tcp defaults") << 0 << "COM1:" << 2 << 0 << 0 << "Modbus TCP <host name>:502";
    QTest::newRow("rtu defaults") << 1 << "COM1:" << 2 << 0 << 0 << "Modbus RTU COM1: 8:E:1";
    QTest::newRow("ascii odd two stop") << 2 << "COM3:" << 1 << 2 << 0 << "Modbus ASC COM3: 8:O:2";
    QTest::newRow("rtu no parity")
        << 1 << "/dev/pts/4" << 0 << 1 << 0 << "Modbus RTU /dev/pts/4 8:N:2";
    QTest::newRow("symax") << 3 << "COM1:" << 2 << 0 << 0 << "Sy/max COM1:";
    QTest::newRow("symax net to net") << 3 << "COM2:" << 2 << 0 << 1 << "Sy/max Net-to-Net COM2:";
    QTest::newRow("other type unchanged") << 7 << "COM1:" << 2 << 0 << 0 << "before";
}

void RecordsTest::descriptions() {
    QFETCH(int, type);
    QFETCH(QString, port);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, netToNet);
    QFETCH(QString, expected);
    auto s = std::make_unique<ConnectionSettings>(DefaultSettings());
    s->type = type;
    SetText(&s->serialPort, port.toStdString());
    s->parity = parity;
    s->stopBits = stopBits;
    s->netToNet = static_cast<uint8_t>(netToNet);
    // A known text beforehand makes it visible that an unknown type leaves the description as it
    // was.
    SetText(&s->description, "before");
    DescribeSettings(s.get());
    QCOMPARE(QString::fromStdString(TextOf(s->description)), expected);
}

void RecordsTest::routeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty parts skipped") << "1,,2" << int(RouteTextError::kNone) << "1,2";
    QTest::newRow("empty text") << "" << int(RouteTextError::kNone) << "";
    QTest::newRow("not a number is 0") << "abc,7" << int(RouteTextError::kNone) << "0,7";
    QTest::newRow("blanks and bounds") << " 0, 255" << int(RouteTextError::kNone) << "0,255";
    QTest::newRow("above 255") << "1,300" << int(RouteTextError::kBoundary) << "";
    QTest::newRow("negative") << "-1" << int(RouteTextError::kBoundary) << "";
    QTest::newRow("huge") << "99999999999999999999" << int(RouteTextError::kBoundary) << "";
    // The numbers 0 to 31 make 32 drops, the most that fit, as a route has 33 places and the last
    // is for the end mark -1.
    QString longest, tooLong;
    for (int i = 0; i < 32; ++i)
        longest += QString(i ? ",%1" : "%1").arg(i);
    tooLong = longest + ",1";
    QTest::newRow("32 drops") << longest << int(RouteTextError::kNone) << longest;
    QTest::newRow("33 drops") << tooLong << int(RouteTextError::kTooLong) << "";
}

void RecordsTest::routeTexts() {
    QFETCH(QString, text);
    QFETCH(int, error);
    QFETCH(QString, shown);
    Route route;
    // 77 is not a result of any row, so it shows that the parser writes the end mark itself and
    // that a refused text changes nothing.
    route.fill(77);
    const RouteTextError got = ParseRouteText(text.toStdString(), &route);
    QCOMPARE(int(got), error);
    if (got == RouteTextError::kNone) {
        QCOMPARE(QString::fromStdString(FormatRoute(route)), shown);
        QCOMPARE(route[RouteLength(route)], -1);
    } else {
        QCOMPARE(route[0], 77);  // a refused text leaves the route alone
        QVERIFY(QString(RouteTextMessage(got)).size() > 0);
    }
    QCOMPARE(QString(RouteTextMessage(RouteTextError::kBoundary)),
             QString("Slave addresses must be between 0 and 255"));
}

void RecordsTest::recentFallsBackOnAnEmptyOrOldStore() {
    QSettings empty = store("empty.ini");
    RecentConnections recent;
    // A count of 0 still leaves the defaults in slot 0, so there is a usable record to read there;
    // slot 1 is unset, its magic all ones.
    QCOMPARE(recent.load(empty), 0);
    QCOMPARE(recent.at(0).tcpPort, 502);
    QCOMPARE(recent.at(1).magic, 0xFFFFFFFFu);

    QSettings old = store("old.ini");
    // The record and the count are good; version 1 alone makes the load fall back, while the
    // stores that load below carry version 2.
    old.setValue("Connect Version", 1);
    old.setValue("Connections", 1);
    old.setValue("Connection 0", BytesOf(*Valid(kModbusTcp, "plc")));
    QCOMPARE(recent.load(old), 0);
    QCOMPARE(TextOf(recent.at(0).host), std::string("<host name>"));

    QSettings foreign = store("foreign.ini");
    foreign.setValue("Connect Version", "two");
    QCOMPARE(recent.load(foreign), 0);
}

void RecordsTest::recentSkipsBadValuesAndLoadsTheRest() {
    QSettings s = store("mixed.ini");
    s.setValue("Connect Version", 2);
    s.setValue("Connections", 12);
    for (int i = 0; i < 10; ++i) {
        QByteArray bytes = BytesOf(*Valid(kModbusTcp, QString("host%1").arg(i).toLatin1()));
        if (i == 2) bytes.chop(1);      // truncated
        if (i == 4) bytes.append('x');  // too long
        if (i == 6) bytes[0] = 0;       // no magic
        if (i == 8) {
            s.setValue("Connection 8", "text");
            continue;
        }  // foreign type
        s.setValue(QString("Connection %1").arg(i), bytes);
    }
    RecentConnections recent;
    // Ten values less the bad ones at 2, 4, 6 and 8 leave six, moved up so that no gaps remain:
    // host3 lands at index 2.
    QCOMPARE(recent.load(s), 6);
    const char* expected[] = {"host0", "host1", "host3", "host5", "host7", "host9"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(TextOf(recent.at(i).host), std::string(expected[i]));
}

void RecordsTest::recentStoreAndLoadRoundTrip() {
    RecentConnections recent;
    {
        QSettings s = store("kept.ini");
        recent.store(s);  // count 0 writes nothing
        QVERIFY(!s.contains("Connect Version"));
    }
    recent.note(*Valid(kModbusRtu, "COM3:"));
    recent.note(*Valid(kModbusTcp, "10.0.0.5"));
    {
        // Leaving this block destroys the QSettings, which writes its changes out before the file
        // is opened again for the checks.
        QSettings s = store("kept.ini");
        recent.store(s);
    }
    QSettings s = store("kept.ini");
    QCOMPARE(s.value("Connections").toInt(), 2);
    QVERIFY(s.contains("Connection 9"));
    RecentConnections loaded;
    QCOMPARE(loaded.load(s), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(BytesOf(loaded.at(i)), BytesOf(recent.at(i)));
}

void RecordsTest::recentNoteMovesToFrontAndKeepsTen() {
    RecentConnections recent;
    for (int i = 0; i < 12; ++i)
        recent.note(*Valid(kModbusTcp, QString("h%1").arg(i).toLatin1()));
    // Twelve notes into ten slots: the newest, h11, is in front, and h0 and h1 have dropped off
    // the end, so h2 is last.
    QCOMPARE(recent.count(), 10);
    QCOMPARE(TextOf(recent.at(0).host), std::string("h11"));
    QCOMPARE(TextOf(recent.at(9).host), std::string("h2"));
    // A match ignores the host's case and moves to the front without growing the list.
    recent.note(*Valid(kModbusTcp, "H5"));
    QCOMPARE(recent.count(), 10);
    QCOMPARE(TextOf(recent.at(0).host), std::string("H5"));
    QCOMPARE(TextOf(recent.at(1).host), std::string("h11"));
    for (int i = 1; i < 10; ++i)
        QVERIFY(TextOf(recent.at(i).host) != "h5");
    // A serial entry with another baud rate is another connection.
    recent.note(*Valid(kModbusRtu, "COM1:", 9600));
    recent.note(*Valid(kModbusRtu, "com1:", 19200));
    QCOMPARE(recent.at(1).baud, 9600);
    recent.note(*Valid(kModbusRtu, "COM1:", 9600));
    QCOMPARE(recent.at(0).baud, 9600);
    QCOMPARE(recent.at(1).baud, 19200);
}

void RecordsTest::recentSymaxReplacesUnlessRoutesDiffer() {
    RecentConnections recent;
    recent.note(*Valid(kSymax, "COM1:"));
    recent.note(*Valid(kSymax, "COM2:"));
    // A different port does not make a second Sy/max entry: COM2: replaced COM1:, as both records
    // carry the default route 255.
    QCOMPARE(recent.count(), 1);
    QCOMPARE(TextOf(recent.at(0).serialPort), std::string("COM2:"));
    auto other = Valid(kSymax, "COM2:");
    other->editorRoute = {3, 4, -1};
    recent.note(*other);
    QCOMPARE(recent.count(), 2);
    // With the register editor off the route does not tell them apart.
    auto off = Valid(kSymax, "COM4:");
    off->registerEditor = 0;
    off->editorRoute = {9, -1};
    recent.note(*off);
    recent.note(*Valid(kSymax, "COM5:"));
    QCOMPARE(recent.count(), 3);
}

// The kind has its own numbering: RTU is type 1 but kind 2, ASCII type 2 but kind 1. The RTU and
// ASCII texts give baud rate, parity, data bits and stop bits after the port; the Sy/max text has
// no data bits.
void RecordsTest::poolKeys_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("tcp") << 0 << 0 << "plc 502";
    QTest::newRow("rtu") << 1 << 2 << "plc 19200 2 8 0";
    QTest::newRow("ascii") << 2 << 1 << "plc 19200 2 8 0";
    QTest::newRow("symax") << 3 << 3 << "plc 19200 2 0 1";
}

void RecordsTest::poolKeys() {
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(QString, text);
    auto s = Valid(type, "plc");
    s->netToNet = 1;
    s->priority = 0;
    // The route is left out of the key, so no 7 appears in the expected texts: devices on one line
    // share a connection.
    s->editorRoute = {7, -1};
    std::optional<PoolKey> key = PoolKeyFor(*s);
    QVERIFY(key.has_value());
    QCOMPARE(key->kind, kind);
    QCOMPARE(QString::fromStdString(key->text), text);
    s->type = 9;
    QVERIFY(!PoolKeyFor(*s).has_value());
}

void RecordsTest::poolSharesAndSweeps() {
    // Declared before the pool so that they outlive it, as its maker and the connections it holds
    // write to these counters.
    int made = 0, destroyed = 0;
    ConnectionPool pool(
        [&](const PoolKey&, const ConnectionSettings& s) -> std::unique_ptr<engine::PLCConnection> {
            // A maker that returns null makes acquire return null, and nothing is kept for that
            // key: the size at the end counts no entry for it.
            if (TextOf(s.serialPort) == "refused") return nullptr;
            ++made;
            return std::make_unique<CountedConnection>(&destroyed);
        });
    auto a = Valid(kModbusRtu, "COM3:");
    auto b = Valid(kModbusRtu, "COM3:");
    b->editorRoute = {17, -1};  // another slave address, the same line
    engine::PLCConnection* first = pool.acquire(*a);
    engine::PLCConnection* second = pool.acquire(*b);
    QVERIFY(first != nullptr);
    QCOMPARE(second, first);
    QCOMPARE(made, 1);
    QCOMPARE(pool.useCount(first), 2);
    // Another baud rate means another key. This connection is not released in the test, so it
    // outlasts both sweeps and is the one left at the end.
    QVERIFY(pool.acquire(*Valid(kModbusRtu, "COM3:", 9600)) != first);
    QCOMPARE(pool.acquire(*Valid(kModbusRtu, "refused")), nullptr);

    // Both pointers are the same connection, so this takes its count from 2 to 1 and the sweep
    // finds nothing idle.
    pool.release(first);
    QCOMPARE(pool.sweep(), 0);
    QCOMPARE(destroyed, 0);
    pool.release(second);
    QCOMPARE(pool.useCount(first), 0);
    QCOMPARE(destroyed, 0);  // not at once: at the sweep
    QCOMPARE(pool.sweep(), 1);
    QCOMPARE(destroyed, 1);
    // The connection is gone and the pointer only serves for looking it up: -1 means unknown to
    // the pool, where 0 means known but idle.
    QCOMPARE(pool.useCount(first), -1);
    QCOMPARE(pool.size(), size_t{1});
}

QTEST_GUILESS_MAIN(RecordsTest)
#include "records_test.moc"
