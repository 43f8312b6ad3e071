// The three receivers fed chunk by chunk, as a stream hands bytes over.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "desktop/engine/internal/ascii_framing.h"
#include "desktop/engine/internal/reply_rules.h"
#include "desktop/engine/internal/rtu_framing.h"
#include "desktop/engine/internal/tcp_framing.h"
#include "desktop/engine/status_codes.h"
#include "fake_link.h"
#include "fieldbus/modbus_wire.h"

using namespace engine;
using enginetest::FakeLink;
using enginetest::kRoute1;

namespace {

using Bytes = std::vector<uint8_t>;
// Long enough that no request expires while a test runs, unless the test sets a shorter timeout
// itself.
constexpr int32_t kLongTimeout = 60000;

// The bytes passed in begin with the unit address. Lower case changes only the hex digits A to F;
// the colon, the decimal digits and the line end stay as they are.
Bytes asciiFrame(const Bytes& pdu, bool lowerCase = false) {
    uint8_t out[kMaxAsciiFrame];
    int32_t n = buildAsciiFrame(pdu.data(), static_cast<int32_t>(pdu.size()), out);
    Bytes frame(out, out + n);
    if (lowerCase)
        for (auto& c : frame)
            c = static_cast<uint8_t>(std::tolower(c));
    return frame;
}

// Appends the CRC through the engine's own builder. The Framing test checks that builder against
// fixed bytes, so the other tests can rely on it.
Bytes rtuFrame(const Bytes& pdu) {
    uint8_t out[kMaxRtuFrame];
    int32_t n = buildRtuFrame(pdu.data(), static_cast<int32_t>(pdu.size()), out);
    return Bytes(out, out + n);
}

// The protocol identifier is written over bytes 2 and 3 afterwards, so a test can make a frame
// that is valid except for that field.
Bytes tcpFrame(uint16_t transaction, const Bytes& pdu, uint16_t protocol = 0) {
    uint8_t out[kMaxTcpFrame];
    int32_t n = buildTcpFrame(transaction, pdu.data(), static_cast<int32_t>(pdu.size()), out);
    fieldbus::Put16(out + 2, protocol);
    return Bytes(out, out + n);
}

// The left operand is taken by value and extended, so the constants joined in the tests stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Feeds the bytes in chunks of 1, 2, 3, ... 7 bytes, round and round.
template <class Receiver>
void feedInChunks(Receiver& receiver, const Bytes& bytes, ModBusBase& sink) {
    size_t pos = 0;
    // The size goes 1, 2, ... 7 and then back to 1, as 7 % 7 + 1 = 1. Frames are thus cut at
    // changing places, and the last chunk is shortened to what is left.
    for (int32_t chunk = 1; pos < bytes.size(); chunk = chunk % 7 + 1) {
        int32_t n =
            static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(chunk), bytes.size() - pos));
        receiver.feed(bytes.data() + pos, n, sink);
        pos += static_cast<size_t>(n);
    }
}

// One register read waiting for its reply.
struct PendingRead {
    // The link fills in value and sets event, so the object has to stay in place while the request
    // is open. There is room for two registers.
    platform::Event event{platform::Event::kManual};
    uint16_t value[2] = {0, 0};
    RequestHandle handle = 0;

    void start(FakeLink& link, int32_t count = 1, int32_t timeout = kLongTimeout) {
        handle = link.readHoldingRegisters(timeout, kRoute1, count, 0, value, &event);
    }
    int32_t status(FakeLink& link) {
        // Starts at -1, so a collect that reports no status is not mistaken for success.
        int32_t s = -1;
        link.collect(handle, &s, nullptr);
        return s;
    }
};

// Key 0 for every request and the serial classes' rule for which request a reply answers, so
// that two reads of different sizes in flight take a reply each.
class FittingLink : public FakeLink {
  public:
    FittingLink() : FakeLink(0, false) {}

  protected:
    bool replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply) override {
        return replyFitsRequest(request, length, reply);
    }
};

}  // namespace

TEST(AsciiReceiver, FindsFramesAmidNoiseInEitherCase) {
    struct Case {
        const char* what;
        Bytes stream;
        uint16_t expected;
    };
    const Bytes good = asciiFrame({1, 3, 2, 0xAB, 0xCD});
    Bytes digitTooMany = asciiFrame({1, 3, 2, 0x11, 0x11});
    digitTooMany.insert(digitTooMany.end() - 2, '0');  // good but for the last digit
    const Case cases[] = {
        {"noise before ':' and lower-case digits",
         text("zz\x01?!10") + asciiFrame({1, 3, 2, 0xAB, 0xCD}, true), 0xABCD},
        // 1 + 3 + 2 + 0x7A = 0x80, so the LRC is 0x80.
        {"LRC of 0x80", asciiFrame({1, 3, 2, 0x00, 0x7A}), 0x007A},
        {"odd-length frame dropped, next one found", text(":0103020\r\n") + good, 0xABCD},
        {"bad LRC dropped, next one found", text(":01030200010A\r\n") + good, 0xABCD},
        {"frame cut short by a new ':'", text(":010302AB") + good, 0xABCD},
        {"overlong frame does not shut out the next", text(":") + Bytes(20000, 'A') + good, 0xABCD},
        {"a frame longer than the buffer does not either",
         text(":") + Bytes(AsciiReceiver::kBufferSize + 1, 'A') + good, 0xABCD},
        {"a digit after the LRC: dropped", digitTooMany + good, 0xABCD},
    };
    for (const Case& c : cases) {
        FakeLink link(0, false);
        AsciiReceiver receiver;
        PendingRead read;
        read.start(link);
        feedInChunks(receiver, c.stream, link);
        ASSERT_TRUE(read.event.IsSet()) << c.what;
        EXPECT_EQ(read.status(link), kStatusOk) << c.what;
        EXPECT_EQ(read.value[0], c.expected) << c.what;
        EXPECT_EQ(receiver.buffered(), 0) << c.what;
    }
}

TEST(Framing, FramesAsTheyGoOnTheWire) {
    // Unit 1 asks with function 3 for three registers from 0x006B. The bytes add up to 0x72, so
    // the LRC is 0x100 - 0x72 = 0x8E. The RTU form ends with the CRC, low byte first.
    const Bytes pdu = {0x01, 0x03, 0x00, 0x6B, 0x00, 0x03};
    EXPECT_EQ(asciiFrame(pdu), text(":0103006B00038E\r\n"));
    EXPECT_EQ(rtuFrame(pdu), (Bytes{0x01, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x74, 0x17}));
    EXPECT_EQ(tcpFrame(0xABCD, pdu), (Bytes{0xAB, 0xCD, 0, 0, 0, 6}) + pdu);
}

TEST(RtuReceiver, FindsRepliesAfterStrayBytesAndDropsCorruptOnes) {
    const Bytes reply = rtuFrame({1, 3, 2, 0x12, 0x34});
    Bytes corrupt = reply;
    corrupt[3] ^= 0x01;
    struct Case {
        const char* what;
        Bytes stream;
        int32_t status;  // after the stream, and an expiry scan when unanswered
    };
    const Case cases[] = {
        {"stray bytes before the reply", Bytes{0x00, 0xFF, 0x11, 0x03} + reply, kStatusOk},
        // Unit 17, no function code: the bytes before it begin nothing, and the third chunk
        // ends with the reply's first three bytes.
        {"three bytes that begin no reply", Bytes{0, 0, 0} + rtuFrame({17, 3, 2, 0x12, 0x34}),
         kStatusOk},
        {"one corrupted byte: dropped, the request times out", corrupt, kStatusTimedOut},
        {"a reply split anywhere", reply, kStatusOk},
    };
    for (const Case& c : cases) {
        FakeLink link(0, false);
        RtuReceiver receiver;
        PendingRead read;
        read.start(link, 1, 0);
        feedInChunks(receiver, c.stream, link);
        link.expireRequests();
        EXPECT_EQ(read.status(link), c.status) << c.what;
        if (c.status == kStatusOk) {
            EXPECT_EQ(read.value[0], 0x1234) << c.what;
        }
    }
}

// Damaged bytes ahead of a good reply may announce a frame longer than what follows them; the
// reply is still taken as soon as its last byte is in, and the reply after it is not lost.
TEST(RtuReceiver, AGoodReplyAfterDamagedBytesIsNotHeldBack) {
    const Bytes first = rtuFrame({1, 3, 2, 0x12, 0x34});
    const Bytes second = rtuFrame({1, 3, 4, 0x56, 0x78, 0x9A, 0xBC});
    Bytes badCrc = first;
    badCrc[3] ^= 0x01;  // from its second byte on it reads as a read-inputs reply of 19 bytes
    struct Case {
        const char* what;
        Bytes damaged;
    };
    const Case cases[] = {
        {"a reply with a bad CRC", badCrc},
        {"stray bytes announcing 250 data bytes", Bytes{0x11, 0x03, 0xFA, 0x00}},
        {"a reply cut short", Bytes(first.begin(), first.end() - 3)},
        {"the same reply with a bad CRC twice", badCrc + badCrc},
    };
    for (const Case& c : cases) {
        FittingLink link;
        link.setMaxAsyncReads(2);
        RtuReceiver receiver;
        PendingRead read, next;
        read.start(link, 1);
        next.start(link, 2);
        feedInChunks(receiver, c.damaged + first + second, link);
        ASSERT_TRUE(read.event.IsSet()) << c.what;
        EXPECT_EQ(read.status(link), kStatusOk) << c.what;
        EXPECT_EQ(read.value[0], 0x1234) << c.what;
        ASSERT_TRUE(next.event.IsSet()) << c.what;
        EXPECT_EQ(next.value[0], 0x5678) << c.what;
        EXPECT_EQ(next.value[1], 0x9ABC) << c.what;
        EXPECT_EQ(receiver.buffered(), 0) << c.what;
    }
}

// While a reply is still coming in, a whole frame inside its data that the request would not
// take is no reason to give up the reply's start.
TEST(RtuReceiver, AReplyIsNotCutAtAFrameInsideItsData) {
    Bytes data = rtuFrame({1, 7, 0x55}) + Bytes{0xAA, 0xBB, 0xCC};
    const Bytes reply = rtuFrame(Bytes{1, 3, 8} + data);
    FittingLink link;
    RtuReceiver receiver;
    platform::Event event(platform::Event::kManual);
    uint16_t values[4] = {};
    RequestHandle h = link.readHoldingRegisters(kLongTimeout, kRoute1, 4, 0, values, &event);
    feedInChunks(receiver, reply, link);
    ASSERT_TRUE(event.IsSet());
    int32_t status = -1;
    EXPECT_EQ(link.collect(h, &status, nullptr), 4);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(values[0], (data[0] << 8) | data[1]);
    EXPECT_EQ(values[3], 0xBBCC);
}

TEST(RtuReceiver, DiagnosticsEchoIsSixBytesPlusCrc) {
    FakeLink link(0, false);
    RtuReceiver receiver;
    platform::Event ev(platform::Event::kManual);
    uint16_t got = 0;
    // The word is not swapped on its way: 0x3412 lies in little-endian memory as 12 34, the same
    // order as in the reply below.
    RequestHandle h = link.diagnose(kLongTimeout, kRoute1, 0, 0x3412, &got, &ev);
    feedInChunks(receiver, rtuFrame({1, 8, 0, 0, 0x12, 0x34}), link);
    int32_t status = -1;
    EXPECT_EQ(link.collect(h, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(got, 0x3412);  // the echoed data word, in wire order as sent
}

TEST(RtuReceiver, PredictsReplyLengths) {
    struct Case {
        uint8_t function, third;
        int32_t length;
    };
    // Lengths leave out the CRC. Replies with a byte count take 3 more than the count, so 40 gives
    // 43; exceptions take 3 whatever the third byte is, and 0 means that no length can be
    // predicted.
    for (Case c : {Case{0x83, 2, 3}, Case{3, 40, 43}, Case{21, 9, 12}, Case{16, 0, 6},
                   Case{7, 0, 3}, Case{8, 0, 6}, Case{9, 0, 0}, Case{0x80, 0, 3}})
        EXPECT_EQ(predictedRtuLength(c.function, c.third), c.length) << int(c.function);
}

// After each byte: how many more the reply needs. Exact once the function and byte count are
// in, the shortest reply's rest before, nothing where no reply can start. The serial stream
// sleeps through all but the last of them, so one too many would hold back a finished reply.
TEST(RtuReceiver, CountsTheBytesAReplyStillNeeds) {
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<int32_t> due;  // after each byte
    };
    const Case cases[] = {
        {"read reply", rtuFrame({1, 3, 2, 0x12, 0x34}), {4, 3, 4, 3, 2, 1, 0}},
        {"exception", rtuFrame({1, 0x83, 2}), {4, 3, 2, 1, 0}},
        {"write echo", rtuFrame({1, 6, 0, 1, 0, 3}), {4, 6, 5, 4, 3, 2, 1, 0}},
        {"byte count of a damaged header", {1, 3, 0xFF}, {4, 3, 257}},
        {"function of unknown length", {1, 0x2B, 0x0E}, {4, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLink link(0, false);
        RtuReceiver receiver;
        PendingRead read;
        read.start(link);
        std::vector<int32_t> due;
        for (uint8_t byte : c.stream) {
            receiver.feed(&byte, 1, link);
            due.push_back(receiver.bytesDue());
        }
        EXPECT_EQ(due, c.due);
    }
}

TEST(TcpReceiver, MatchesRepliesByTransactionInAnyOrder) {
    FakeLink link(0, true);  // keys are transaction identifiers 0, 1, ...
    // Both reads must be in flight at once for their replies to arrive in reverse order.
    link.setMaxAsyncReads(4);
    TcpReceiver receiver;
    PendingRead first, second;
    first.start(link);
    second.start(link);
    // Reverse order, a frame with protocol identifier 1 claiming the first transaction, and a
    // frame for a transaction nobody waits for.
    Bytes stream = tcpFrame(1, {1, 3, 2, 0, 22}) + tcpFrame(0, {1, 3, 2, 0, 99}, 1) +
                   tcpFrame(7, {1, 3, 2, 0, 77}) + tcpFrame(0, {1, 3, 2, 0, 11});
    feedInChunks(receiver, stream, link);
    EXPECT_EQ(first.status(link), kStatusOk);
    // 99 would mean that the frame with the wrong protocol identifier had been accepted for
    // transaction 0.
    EXPECT_EQ(first.value[0], 11);
    EXPECT_EQ(second.status(link), kStatusOk);
    EXPECT_EQ(second.value[0], 22);
    // The frame for transaction 7 has no taker, yet it must be consumed like the others.
    EXPECT_EQ(receiver.buffered(), 0);
}

TEST(TcpReceiver, FrameLongerThanTheBufferIsSkippedNotWaitedFor) {
    FakeLink link(0, true);
    TcpReceiver receiver;
    PendingRead read;
    read.start(link);
    Bytes huge = {0, 0, 0, 0, 0xFF, 0xFF};  // announces 65535 bytes
    // The body is really sent, 65535 bytes after the 6-byte header. It carries the waiting read's
    // transaction 0 but must not complete it.
    huge.resize(6 + 65535, 0x5A);
    Bytes stream = huge + tcpFrame(0, {1, 3, 2, 0x43, 0x21});
    // The stream is 65552 bytes long, so the last chunk has 552: the final 541 of the huge frame
    // and the 11 of the good one. The receiver must stop skipping in the middle of a chunk.
    for (size_t pos = 0; pos < stream.size(); pos += 1000) {
        int32_t n = static_cast<int32_t>(std::min<size_t>(1000, stream.size() - pos));
        receiver.feed(stream.data() + pos, n, link);
    }
    EXPECT_EQ(read.status(link), kStatusOk);
    EXPECT_EQ(read.value[0], 0x4321);
}
