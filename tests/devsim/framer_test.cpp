/*
 * Feeds Modbus requests to the RTU, RTU over TCP, ASCII and Modbus TCP framers in memory and
 * compares the replies byte for byte. Bytes go in through Receive and a quiet line is played by
 * calling Silence; both add their results to a vector of Exchanges. A framer keeps unfinished
 * input between calls, so the order of feeds within a test matters. The expected check codes come
 * from wire_checks. The last test sends seeded random input and checks only the form of the
 * replies.
 */
#include "tools/devsim/framer.h"

#include <gtest/gtest.h>

#include <random>

#include "fieldbus/modbus_wire.h"
#include "hex.h"
#include "wire_checks/modbus_checks.h"

using namespace devsim;

namespace {

// Appends the CRC low byte first, the order in which RTU sends it: "11 03 0000 0002" has the CRC
// 0x9BC6 and so ends in C6 9B.
std::vector<uint8_t> WithCrc(const std::string& hex) {
    std::vector<uint8_t> f = Hex(hex);
    uint16_t crc = wire_checks::Crc16(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class Framers : public ::testing::Test {
  protected:
    // Unit 17 (0x11 on the wire) is listed first because units 0 and 255 reach the first unit over
    // TCP. Register 0 of each unit holds its own id, so a value of 0x0011 or 0x0002 in a reply
    // tells which unit answered.
    Framers() : station({17, 2}, false, HandlerOptions{}) {
        for (const Unit& u : station.units())
            u.memory->holding[0] = u.id;
    }
    // Hands over all bytes in a single Receive and returns only what this call produced. An
    // incomplete frame stays in the framer for the next call.
    std::vector<Exchange> Feed(Framer& f, const std::vector<uint8_t>& bytes) {
        std::vector<Exchange> out;
        f.Receive(bytes.data(), bytes.size(), out);
        return out;
    }
    // Reports silence at once, without waiting SilenceMs, so no test depends on timing.
    std::vector<Exchange> Quiet(Framer& f) {
        std::vector<Exchange> out;
        f.Silence(out);
        return out;
    }
    Station station;
};

TEST_F(Framers, RtuFrameEndsByLengthEvenWhenFedByteByByte) {
    auto f = MakeFramer(Protocol::kRtu, station, 1146);
    std::vector<uint8_t> rq = Hex("11 03 0000 0002 C69B");
    std::vector<Exchange> out;
    for (size_t i = 0; i < rq.size(); ++i) {
        // Checked before each byte goes in: the first seven must bring nothing, and the eighth
        // completes the read request without any silence.
        EXPECT_TRUE(out.empty()) << i;
        f->Receive(&rq[i], 1, out);
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ToHex(out[0].reply), ToHex(WithCrc("11 03 04 0011 0000")));
    EXPECT_FALSE(f->Pending());
}

TEST_F(Framers, RtuTwoFramesInOneBurstAreBothAnswered) {
    auto f = MakeFramer(Protocol::kRtu, station, 1146);
    // No gap separates the two frames, so the framer must find the border from the length of the
    // first, 8 bytes. A write of one register is answered with an echo of the request.
    std::vector<uint8_t> burst = WithCrc("11 06 0001 0007");
    std::vector<uint8_t> second = WithCrc("02 03 0000 0001");
    burst.insert(burst.end(), second.begin(), second.end());
    auto out = Feed(*f, burst);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(ToHex(out[0].reply), ToHex(WithCrc("11 06 0001 0007")));
    EXPECT_EQ(ToHex(out[1].reply), ToHex(WithCrc("02 03 02 0002")));
}

TEST_F(Framers, RtuBadFramesAreDroppedAndTheLineRecovers) {
    auto f = MakeFramer(Protocol::kRtu, station, 1146);
    // 3.5 x 1146 us is 4011 us, just over 4 ms, so the wait is rounded up to 5; 4 ms would be
    // shorter than the required gap.
    EXPECT_EQ(f->SilenceMs(), 5);  // 3.5 characters of 1146 us
    std::vector<uint8_t> bad = WithCrc("11 03 0000 0002");
    bad.back() ^= 1;
    EXPECT_TRUE(Feed(*f, bad).empty());
    // RTU has no start character, so the rejected bytes stay pending until silence marks where a
    // new frame may begin.
    EXPECT_TRUE(f->Pending());
    EXPECT_TRUE(Quiet(*f).empty());
    // Short frame, then garbage longer than any frame.
    EXPECT_TRUE(Feed(*f, Hex("11 03 00")).empty());
    EXPECT_TRUE(Quiet(*f).empty());
    // An RTU frame has at most 256 bytes. After 300 the framer is lost, and even a valid frame
    // directly behind them is swallowed until the line goes quiet.
    EXPECT_TRUE(Feed(*f, std::vector<uint8_t>(300, 0x11)).empty());
    EXPECT_TRUE(Feed(*f, WithCrc("11 03 0000 0001")).empty()) << "still inside the garbage";
    EXPECT_TRUE(Quiet(*f).empty());
    EXPECT_EQ(Feed(*f, WithCrc("11 03 0000 0001")).size(), 1u);
}

TEST_F(Framers, RtuUnknownFunctionEndsAtSilenceWithException1) {
    auto f = MakeFramer(Protocol::kRtu, station, 1146);
    // The length of a function 0x2B request is not known to the framer, so only silence can end
    // it. The exception reply carries the function with its top bit set: 0x2B becomes 0xAB.
    EXPECT_TRUE(Feed(*f, WithCrc("11 2B 0E 01 00")).empty());
    auto out = Quiet(*f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ToHex(out[0].reply), ToHex(WithCrc("11 AB 01")));
}

TEST_F(Framers, RtuOtherUnitsAreIgnoredAndBroadcastsWrittenSilently) {
    auto f = MakeFramer(Protocol::kRtu, station, 1146);
    EXPECT_TRUE(Feed(*f, WithCrc("05 03 0000 0001")).empty());
    EXPECT_TRUE(Feed(*f, WithCrc("FF 03 0000 0001")).empty()) << "255 is no unit on a line";
    auto out = Feed(*f, WithCrc("00 06 0009 4242"));
    // A broadcast yields an Exchange with an empty reply, unlike a frame for another unit, which
    // yields no Exchange at all.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].reply.empty());
    for (const Unit& u : station.units())
        EXPECT_EQ(u.memory->holding[9], 0x4242) << int(u.id);
}

TEST_F(Framers, RtuOverTcpAnswersUnits0And255WithTheFirstUnit) {
    auto f = MakeFramer(Protocol::kRtuOverTcp, station, 0);
    auto out = Feed(*f, WithCrc("FF 03 0000 0001"));
    ASSERT_EQ(out.size(), 1u);
    // The reply repeats the address FF it was asked with, while the value 0x0011 shows that unit
    // 17 answered.
    EXPECT_EQ(ToHex(out[0].reply), ToHex(WithCrc("FF 03 02 0011")));
}

TEST_F(Framers, AsciiFramesDecodeAndBadOnesAreDropped) {
    auto f = MakeFramer(Protocol::kAscii, station, 0);
    // The LRC is the negated sum of the bytes: 11 + 03 + 02 is 0x16, which gives EA. The reply
    // sums to 0x29, which gives D7.
    auto out = Feed(*f, Bytes(":110300000002EA\r\n"));
    ASSERT_EQ(out.size(), 1u);
    std::string reply(out[0].reply.begin(), out[0].reply.end());
    EXPECT_EQ(reply, ":11030400110000D7\r\n");
    // Lower-case digits are hexadecimal too.
    EXPECT_EQ(Feed(*f, Bytes(":110300000002ea\r\n")).size(), 1u);
    EXPECT_TRUE(Feed(*f, Bytes(":110300000002EB\r\n")).empty()) << "LRC";
    EXPECT_TRUE(Feed(*f, Bytes(":11030000G002EA\r\n")).empty()) << "not a digit";
    EXPECT_TRUE(Feed(*f, Bytes(":1103000000002EA\r\n")).empty()) << "odd digit count";
    EXPECT_TRUE(Feed(*f, Bytes(":11\r\n")).empty()) << "too short";
    // A colon restarts a frame that never ended; a frame cut off by silence is abandoned.
    EXPECT_EQ(Feed(*f, Bytes(":1103:110300000002EA\r\n")).size(), 1u);
    EXPECT_TRUE(Feed(*f, Bytes(":1103000")).empty());
    EXPECT_TRUE(f->Pending());
    EXPECT_TRUE(Quiet(*f).empty());
    EXPECT_TRUE(Feed(*f, Bytes("0002EA\r\n")).empty());
}

TEST_F(Framers, CorruptedRepliesFailTheirCheck) {
    auto rtu = MakeFramer(Protocol::kRtu, station, 1146);
    std::vector<uint8_t> frame = WithCrc("11 03 02 0011");
    rtu->Corrupt(frame);
    // A CRC run over a frame including its own CRC comes to 0 when the frame is intact, so any
    // other result means a receiver refuses it.
    EXPECT_NE(wire_checks::Crc16(frame.data(), frame.size()), 0);

    auto ascii = MakeFramer(Protocol::kAscii, station, 0);
    std::vector<uint8_t> text = Bytes(":11030400110000D7\r\n");
    ascii->Corrupt(text);
    // Still a well-formed frame, whose LRC now fails when fed back.
    std::vector<uint8_t> bytes = Hex(std::string(text.begin() + 1, text.end() - 2));
    EXPECT_EQ(bytes.size(), 8u);
    // With a correct LRC the bytes add up to 0 modulo 256; the undamaged reply gives 0x29 + 0xD7 =
    // 0x100.
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    EXPECT_NE(sum, 0);
}

TEST_F(Framers, MbapReassemblesSplitFramesAndSkipsForeignProtocols) {
    auto f = MakeFramer(Protocol::kModbusTcp, station, 0);
    std::vector<uint8_t> rq = Hex("0007 0000 0006 11 03 0000 0001");
    // The cut falls before the length field in bytes 4 and 5, so the framer cannot yet know where
    // the frame ends.
    EXPECT_TRUE(Feed(*f, {rq.begin(), rq.begin() + 4}).empty());
    auto out = Feed(*f, {rq.begin() + 4, rq.end()});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ToHex(out[0].reply), ToHex(Hex("0007 0000 0005 11 03 02 0011")));
    // Another protocol identifier gets no reply; the frame after it does.
    out = Feed(*f, Hex("0008 0001 0006 11 03 0000 0001  0009 0000 0006 02 03 0000 0001"));
    // The foreign frame must be skipped by its own length, or the start of the next one would be
    // missed.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ToHex(out[0].reply), ToHex(Hex("0009 0000 0005 02 03 02 0002")));
    // A unit this station does not play gets the gateway exception; 0 reaches unit 17.
    out = Feed(*f, Hex("000A 0000 0006 05 03 0000 0001  000B 0000 0006 00 03 0000 0001"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(ToHex(out[0].reply), ToHex(Hex("000A 0000 0003 05 83 0B")));
    EXPECT_EQ(ToHex(out[1].reply), ToHex(Hex("000B 0000 0005 00 03 02 0011")));
    EXPECT_FALSE(f->Broken());
}

TEST_F(Framers, MbapLengthOutOfRangeBreaksTheStream) {
    // The lengths are 256, 1 and 0: too long, no room for a function after the unit, and nothing
    // at all. The last header stops before the unit byte, so the length is judged as soon as it is
    // there. With the length unusable the next frame cannot be located, and a good request
    // afterwards stays unanswered.
    for (const char* header : {"0001 0000 0100 11", "0001 0000 0001 11", "0001 0000 0000"}) {
        auto f = MakeFramer(Protocol::kModbusTcp, station, 0);
        EXPECT_TRUE(Feed(*f, Hex(header)).empty());
        EXPECT_TRUE(f->Broken()) << header;
        EXPECT_TRUE(Feed(*f, Hex("0002 0000 0006 11 03 0000 0001")).empty()) << header;
    }
}

}  // namespace

namespace {

// Random bytes and random PDUs, seeded so that a failure repeats: every reply that comes out is
// a well-formed frame of its protocol (the sanitizer builds catch any overrun on the way).
TEST(FramerGarbage, RandomInputOnlyEverYieldsWellFormedReplies) {
    Station station({1}, false, HandlerOptions{});
    std::mt19937 rng(1234);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    for (Protocol p :
         {Protocol::kModbusTcp, Protocol::kRtuOverTcp, Protocol::kRtu, Protocol::kAscii}) {
        auto f = MakeFramer(p, station, 1146);
        size_t replies = 0;
        for (int round = 0; round < 3000; ++round) {
            std::vector<uint8_t> chunk(rng() % 40);
            for (auto& b : chunk)
                b = byte();
            // Mostly valid frames with random contents, so that the handler is reached too.
            std::vector<uint8_t> pdu(1 + rng() % 12);
            for (auto& b : pdu)
                b = byte();
            // Function codes 0 to 23 keep the top bit clear and often hit one the handler knows.
            pdu[0] = static_cast<uint8_t>(rng() % 24);
            if (p == Protocol::kModbusTcp) {
                // Replaces the random chunk, so over TCP only the PDU is random. The length counts
                // the unit byte as well, at most 13, and the stream stays in step.
                chunk = {0, 1, 0, 0, 0, static_cast<uint8_t>(pdu.size() + 1), 1};
                chunk.insert(chunk.end(), pdu.begin(), pdu.end());
            } else if (round % 2 == 0) {
                // Even rounds send a proper frame to unit 1; odd rounds keep the random chunk of 0
                // to 39 bytes.
                std::vector<uint8_t> frame = {1};
                frame.insert(frame.end(), pdu.begin(), pdu.end());
                if (p == Protocol::kAscii) {
                    frame.push_back(wire_checks::Lrc(frame.data(), frame.size()));
                    chunk = {':'};
                    for (uint8_t b : frame) {
                        chunk.push_back(static_cast<uint8_t>(fieldbus::HexDigit(b >> 4)));
                        chunk.push_back(static_cast<uint8_t>(fieldbus::HexDigit(b)));
                    }
                    chunk.push_back('\r');
                    chunk.push_back('\n');
                } else {
                    uint16_t crc = wire_checks::Crc16(frame.data(), frame.size());
                    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
                    frame.push_back(static_cast<uint8_t>(crc >> 8));
                    chunk = frame;
                }
            }
            std::vector<Exchange> out;
            // An RTU frame after garbage is found once the line has been quiet before it.
            if (round % 2 == 0 && p != Protocol::kModbusTcp) f->Silence(out);
            f->Receive(chunk.data(), chunk.size(), out);
            // Also ends frames whose length the framer cannot tell, so that they get processed.
            if (round % 7 == 0) f->Silence(out);
            for (const Exchange& ex : out) {
                const std::vector<uint8_t>& r = ex.reply;
                if (r.empty()) continue;
                ++replies;
                if (p == Protocol::kModbusTcp) {
                    // The shortest reply is an exception: 7 header bytes, function and code. In
                    // RTU the same takes 5 bytes: unit, function, code and CRC.
                    ASSERT_GE(r.size(), 9u);
                    EXPECT_EQ(fieldbus::Get16(&r[4]), r.size() - 6);
                } else if (p == Protocol::kAscii) {
                    ASSERT_GE(r.size(), 9u);
                    EXPECT_EQ(r.front(), ':');
                    EXPECT_EQ(r[r.size() - 2], '\r');
                } else {
                    ASSERT_GE(r.size(), 5u);
                    EXPECT_EQ(wire_checks::Crc16(r.data(), r.size()), 0);
                }
                // The bound is set by ASCII, with two characters per byte plus the colon, CR and
                // LF.
                EXPECT_LE(r.size(), 2 * (1 + kMaxPdu + 2) + 3u);
            }
            // A broken framer answers nothing more, so a fresh one takes over for the remaining
            // rounds.
            if (f->Broken()) f = MakeFramer(p, station, 1146);
        }
        // Without a minimum the test would also pass if no reply ever came out.
        EXPECT_GT(replies, 100u) << ProtocolName(p);
    }
}

}  // namespace
