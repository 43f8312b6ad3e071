// Trace lines byte for byte against frames written out here as they travel on the wire, for
// every transport, from both ends of an exchange.
#include "traffic/trace_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "traffic/frame_summary.h"

namespace traffic {
namespace {

// Turns hex pairs separated by spaces into bytes, so that a frame in a table reads like the trace
// line it should produce. Reading ends at the first token that is not hex, without an error, so a
// typing slip in a table shows up as a shorter frame.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    std::istringstream in(hex);
    // Read as an unsigned and narrowed afterwards: extraction straight into a uint8_t would take
    // one character, the '1' of "10", and not the number.
    unsigned v;
    while (in >> std::hex >> v)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// For Modbus ASCII frames, whose wire bytes are the characters themselves: ":01" becomes 3A 30 31,
// which is how the trace line shows it.
std::vector<std::uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// One frame as a program records it, with the exact line expected for it. The members are filled
// by position in kCases, so their order here must match the rows.
struct Case {
    const char* name;
    Transport transport;
    // Side and direction together tell a request from a reply: what the master sends or the device
    // receives is expected to read as a request, the opposite as a reply. Frames dropped at either
    // end are decoded as replies here, since the device's dropped frame is the answer it withheld.
    Side side;
    Direction direction;
    std::vector<std::uint8_t> bytes;
    // Shown after "dropped:", with the decoded frame in brackets behind it where there is one. Bad
    // CRC and noise stand alone, as such bytes are not decoded.
    DropReason reason;
    // Microseconds, printed as milliseconds with three decimals: 2345 gives "2.345 ms" and 999
    // gives "0.999 ms". With kNoRoundTrip the line has no time at its end.
    std::int64_t roundTrip;
    // Free text put after the summary. In a dropped frame without a reason of its own it takes the
    // reason's place, as in RtuReplyWithheldByTheDevice.
    const char* extra;
    const char* line;
};

// 12:03:04.000123 local time.
constexpr std::int64_t kTime = (12 * 3600 + 3 * 60 + 4) * 1000000LL + 123;

// The expected numbers follow from the bytes. In TcpRequest the address 00 63 is 99 on the wire
// and register 100 in the text, as registers count from 1; the count 00 14 is 20, hence 100..119.
// In SymaxReplyWithCrcAndDoubledDle the pair 10 10 stands for one data byte, so the data is 00 10
// 12 34, two registers, while the hex part still shows both bytes. In RtuFaultNamedByTheDevice the
// first "bad CRC" comes from checking the bytes and the second from the extra text.
const Case kCases[] = {
    {"TcpRequest", Transport::kModbusTcp, Side::kMaster, Direction::kSent,
     Bytes("00 01 00 00 00 06 01 03 00 63 00 14"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 > 00 01 00 00 00 06 01 03 00 63 00 14 | read 4x 100..119 unit 1"},
    {"TcpReplyWithRoundTrip", Transport::kModbusTcp, Side::kMaster, Direction::kReceived,
     Bytes("00 01 00 00 00 07 01 03 04 00 0A 00 0B"), DropReason::kNone, 2345, "",
     "12:03:04.000123 < 00 01 00 00 00 07 01 03 04 00 0A 00 0B | reply 2 registers, 2.345 ms"},
    {"TcpException", Transport::kModbusTcp, Side::kMaster, Direction::kReceived,
     Bytes("00 02 00 00 00 03 01 83 02"), DropReason::kNone, 999, "",
     "12:03:04.000123 < 00 02 00 00 00 03 01 83 02 | exception 2 Illegal Data Address, 0.999 ms"},
    {"TcpWrongTransaction", Transport::kModbusTcp, Side::kMaster, Direction::kDropped,
     Bytes("00 09 00 00 00 05 01 04 02 00 01"), DropReason::kWrongTransaction, kNoRoundTrip, "",
     "12:03:04.000123 ! 00 09 00 00 00 05 01 04 02 00 01 | dropped: wrong transaction (reply 1 "
     "register)"},
    {"RtuOverTcpWrite", Transport::kRtuOverTcp, Side::kMaster, Direction::kSent,
     Bytes("01 10 00 63 00 02 04 00 01 00 02 65 93"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 > 01 10 00 63 00 02 04 00 01 00 02 65 93 | write 4x 100..101 unit 1"},
    {"RtuRequestAtTheDevice", Transport::kRtu, Side::kDevice, Direction::kReceived,
     Bytes("11 06 00 01 00 03 9A 9B"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 < 11 06 00 01 00 03 9A 9B | write 4x 2 unit 17"},
    {"RtuReplyFromTheDevice", Transport::kRtu, Side::kDevice, Direction::kSent,
     Bytes("01 83 02 C0 F1"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 > 01 83 02 C0 F1 | exception 2 Illegal Data Address"},
    {"RtuBadCrc", Transport::kRtu, Side::kMaster, Direction::kDropped,
     Bytes("01 03 04 00 0A 00 0B 9B F7"), DropReason::kBadCrc, kNoRoundTrip, "",
     "12:03:04.000123 ! 01 03 04 00 0A 00 0B 9B F7 | dropped: bad CRC"},
    {"RtuLateReply", Transport::kRtu, Side::kMaster, Direction::kDropped,
     Bytes("01 03 04 00 0A 00 0B 9B F6"), DropReason::kLateReply, kNoRoundTrip, "",
     "12:03:04.000123 ! 01 03 04 00 0A 00 0B 9B F6 | dropped: late reply (reply 2 registers)"},
    {"RtuFaultNamedByTheDevice", Transport::kRtu, Side::kDevice, Direction::kSent,
     Bytes("01 03 04 00 0A 00 0B 9B F7"), DropReason::kNone, kNoRoundTrip, "fault: bad CRC",
     "12:03:04.000123 > 01 03 04 00 0A 00 0B 9B F7 | reply 2 registers, bad CRC, fault: bad CRC"},
    {"RtuReplyWithheldByTheDevice", Transport::kRtu, Side::kDevice, Direction::kDropped,
     Bytes("01 83 02 C0 F1"), DropReason::kNone, kNoRoundTrip, "fault: reply withheld",
     "12:03:04.000123 ! 01 83 02 C0 F1 | dropped: fault: reply withheld (exception 2 Illegal "
     "Data Address)"},
    {"AsciiRequest", Transport::kAscii, Side::kMaster, Direction::kSent,
     Text(":01030063001485\r\n"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 > 3A 30 31 30 33 30 30 36 33 30 30 31 34 38 35 0D 0A | read 4x 100..119 "
     "unit 1"},
    {"AsciiReply", Transport::kAscii, Side::kMaster, Direction::kReceived,
     Text(":0103021234B4\r\n"), DropReason::kNone, 10000, "",
     "12:03:04.000123 < 3A 30 31 30 33 30 32 31 32 33 34 42 34 0D 0A | reply 1 register, "
     "10.000 ms"},
    {"AsciiBadLrc", Transport::kAscii, Side::kMaster, Direction::kReceived,
     Text(":0103021234B5\r\n"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 < 3A 30 31 30 33 30 32 31 32 33 34 42 35 0D 0A | reply 1 register, bad "
     "LRC"},
    {"SymaxReadWithBlockCheck", Transport::kSymax, Side::kMaster, Direction::kSent,
     Bytes("10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AD"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 > 10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AD | read 4x 8..17 tn 5, "
     "DC1"},
    {"SymaxReplyWithCrcAndDoubledDle", Transport::kSymax, Side::kMaster, Direction::kReceived,
     Bytes("10 01 12 00 01 10 02 86 05 00 00 00 10 10 12 34 10 03 B5 98"), DropReason::kNone, 1500,
     "",
     "12:03:04.000123 < 10 01 12 00 01 10 02 86 05 00 00 00 10 10 12 34 10 03 B5 98 | reply 2 "
     "registers tn 5, DC2, 1.500 ms"},
    {"SymaxTunnelledModbus", Transport::kSymax, Side::kMaster, Direction::kSent,
     Bytes("10 01 11 00 01 10 02 22 BA D5 00 04 00 09 00 02 10 03 09"), DropReason::kNone,
     kNoRoundTrip, "",
     "12:03:04.000123 > 10 01 11 00 01 10 02 22 BA D5 00 04 00 09 00 02 10 03 09 | tunnelled "
     "read 3x 10..11, DC1"},
    {"SymaxTunnelledReply", Transport::kSymax, Side::kMaster, Direction::kReceived,
     Bytes("10 01 12 00 01 10 02 92 BA 00 00 04 02 00 05 10 03 71"), DropReason::kNone,
     kNoRoundTrip, "",
     "12:03:04.000123 < 10 01 12 00 01 10 02 92 BA 00 00 04 02 00 05 10 03 71 | tunnelled reply "
     "1 register, DC2"},
    {"SymaxBadBlockCheck", Transport::kSymax, Side::kDevice, Direction::kReceived,
     Bytes("10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AE"), DropReason::kNone, kNoRoundTrip, "",
     "12:03:04.000123 < 10 01 11 00 01 10 02 00 05 00 0E 00 09 10 03 AE | read 4x 8..17 tn 5, "
     "DC1, bad BCC"},
    {"SymaxAck", Transport::kSymax, Side::kMaster, Direction::kReceived, Bytes("10 11"),
     DropReason::kNone, kNoRoundTrip, "", "12:03:04.000123 < 10 11 | ACK DC1"},
    {"SymaxNak", Transport::kSymax, Side::kDevice, Direction::kSent, Bytes("10 15"),
     DropReason::kNone, kNoRoundTrip, "", "12:03:04.000123 > 10 15 | NAK"},
    {"SymaxEnquiry", Transport::kSymax, Side::kMaster, Direction::kSent, Bytes("10 05"),
     DropReason::kNone, kNoRoundTrip, "", "12:03:04.000123 > 10 05 | ENQ"},
    {"SymaxBusy", Transport::kSymax, Side::kMaster, Direction::kReceived, Bytes("10 16"),
     DropReason::kNone, kNoRoundTrip, "", "12:03:04.000123 < 10 16 | SYN"},
    {"SymaxFill", Transport::kSymax, Side::kMaster, Direction::kSent, Bytes("FE FE FE"),
     DropReason::kNone, kNoRoundTrip, "", "12:03:04.000123 > FE FE FE | 3 fill"},
    {"SymaxNoise", Transport::kSymax, Side::kMaster, Direction::kDropped, Bytes("55 AA"),
     DropReason::kNoise, kNoRoundTrip, "", "12:03:04.000123 ! 55 AA | dropped: noise"},
};

// Adds nothing to the GoogleTest base class; it lets each row of kCases run, and fail, as a test
// of its own.
class TraceLineCase : public testing::TestWithParam<Case> {};

// Copies the row into a FrameRecord and formats it with the fixed kTime, so the expected lines do
// not depend on the clock.
TEST_P(TraceLineCase, LineIsByteForByte) {
    const Case& c = GetParam();
    FrameRecord r;
    r.transport = c.transport;
    r.side = c.side;
    r.direction = c.direction;
    r.bytes = c.bytes;
    r.dropReason = c.reason;
    r.roundTripMicros = c.roundTrip;
    r.extra = c.extra;
    EXPECT_EQ(traceLine(r, kTime), c.line);
}

// The row's name becomes the end of the test's name, as in
// Frames/TraceLineCase.LineIsByteForByte/TcpRequest. GoogleTest accepts only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Frames, TraceLineCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The time of day at the ends of a day and around the second's turn.
TEST(TraceLine, TimeOfDayEdges) {
    // Side and direction keep their defaults, which the expected " > " shows to be a sent frame.
    // The enquiry is short and has the same summary in each row, so only the time differs.
    FrameRecord r;
    r.transport = Transport::kSymax;
    r.bytes = Bytes("10 05");
    const struct {
        // Values outside one day wrap into it: kMicrosPerDay gives midnight again, and -1 gives
        // the last microsecond of the day before. A plain % would leave -1 negative, so that row
        // guards the wrap from below.
        std::int64_t micros;
        const char* head;
    } kTimes[] = {
        {0, "00:00:00.000000"},
        {999999, "00:00:00.999999"},
        {1000000, "00:00:01.000000"},
        {kMicrosPerDay - 1, "23:59:59.999999"},
        {kMicrosPerDay, "00:00:00.000000"},
        {-1, "23:59:59.999999"},
    };
    for (const auto& t : kTimes)
        EXPECT_EQ(traceLine(r, t.micros), std::string(t.head) + " > 10 05 | ENQ") << t.micros;
}

// Requests of every function the system sends, and replies of each shape, decoded without a
// frame around them.
TEST(FrameSummary, ModbusFunctionsOverTcp) {
    // FF FE is 65534 on the wire and so 65535 in the text; a single item has no range, and a count
    // of 0 is spelled out because it has no last item. In a reply to function 06 the last two
    // bytes are the value written, not a count, so only 100 is named. In the row with "length
    // field 9" just five bytes follow that field, and the mismatch is reported, while "2
    // registers" comes from the byte count 04. Exception codes without a known name, 12 and 0,
    // appear as bare numbers.
    const struct {
        Side side;
        Direction direction;
        const char* bytes;
        const char* summary;
    } kFrames[] = {
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 06 07 01 00 00 00 10",
         "read 0x 1..16 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 06 07 02 FF FE 00 01",
         "read 1x 65535 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 06 07 04 00 00 00 00",
         "read 3x 1 count 0 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 06 07 05 00 04 FF 00",
         "write 0x 5 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 09 07 0F 00 00 00 0A 02 FF 03",
         "write 0x 1..10 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 0A 07 14 07 06 00 04 00 00 00 0A",
         "read 6x file 4 record 0 length 10 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 02 07 2B", "function 43 unit 7"},
        {Side::kMaster, Direction::kSent, "00 01 00 00 00 04 07 03 00 63",
         "function 3 cut short unit 7"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 04 07 01 01 05",
         "reply 1 byte of coils"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 06 07 06 00 63 12 34",
         "reply write 4x 100"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 06 07 10 00 63 00 14",
         "reply write 4x 100..119"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 03 07 81 0B",
         "exception 11 Gateway Target Failed To Respond"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 03 07 81 0C", "exception 12"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 03 07 83 00", "exception 0"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 09 07 03 04 00 01",
         "reply 2 registers, length field 9"},
        {Side::kMaster, Direction::kReceived, "00 01 00 00 00 01 07", "MBAP frame cut short"},
        {Side::kDevice, Direction::kSent, "00 01 00 00 00 03 07 03 00", "reply 0 registers"},
        {Side::kDevice, Direction::kReceived, "00 01 00 00 00 06 00 03 00 00 00 01",
         "read 4x 1 unit 0"},
    };
    // No transport is set: these frames rely on the record's default being Modbus TCP, whose
    // header the bytes carry.
    for (const auto& f : kFrames) {
        FrameRecord r;
        r.side = f.side;
        r.direction = f.direction;
        r.bytes = Bytes(f.bytes);
        EXPECT_EQ(frameSummary(r), f.summary) << f.bytes;
    }
}

// Frames too short or malformed for their transport are named as such, never read past.
TEST(FrameSummary, DamagedFramesAreNamed) {
    // Each row breaks one stage of decoding. The first three ASCII rows lack the line feed, have
    // an odd number of hex digits and hold a G; the fourth is well formed, but its two bytes leave
    // no function code once the check is taken off. Among the Sy/Max rows, one ends at DLE ETX
    // without its check byte, one never reaches DLE ETX, and one stops before DLE STX.
    const struct {
        Transport transport;
        // Held as bytes and not as hex text, unlike the table above, because the ASCII rows are
        // built from characters with Text.
        std::vector<std::uint8_t> bytes;
        const char* summary;
    } kFrames[] = {
        {Transport::kRtu, Bytes("01 03 B5"), "frame cut short"},
        {Transport::kRtu, Bytes("01 83 C0 F1"), "exception cut short, bad CRC"},
        {Transport::kAscii, Text(":0103021234B4\r"), "not an ASCII frame"},
        {Transport::kAscii, Text(":0103021234B\r\n"), "not an ASCII frame"},
        {Transport::kAscii, Text(":01G3021234B4\r\n"), "not an ASCII frame"},
        {Transport::kAscii, Text(":01B4\r\n"), "frame cut short"},
        {Transport::kSymax, Bytes("10 01 11 00 01 10 02 00 05 10 03"),
         "opcode 0x00 cut short, DC1, check missing"},
        {Transport::kSymax, Bytes("10 01 11 00 01 10 02 00 05 00"), "frame cut short"},
        {Transport::kSymax, Bytes("10 01 11 00 01"), "frame cut short"},
        {Transport::kSymax, Bytes("10 42"), "link character 0x42"},
    };
    for (const auto& f : kFrames) {
        FrameRecord r;
        r.transport = f.transport;
        // Received frames with the default side are read as replies, which is why 01 83 C0 F1
        // counts as an exception: its last two bytes are taken as the CRC, and no exception code
        // is left.
        r.direction = Direction::kReceived;
        r.bytes = f.bytes;
        EXPECT_EQ(frameSummary(r), f.summary) << hexBytes(f.bytes.data(), f.bytes.size());
    }
}

}  // namespace
}  // namespace traffic
