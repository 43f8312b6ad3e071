// The RTU and ASCII byte machines fed directly, one byte at a time, as the reader thread does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldbus/internal/modbus_serial_machines.h"
#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

using namespace fieldbus;

namespace {

using Bytes = std::vector<uint8_t>;

// A bare link handle with no port and no thread: the tests pull bytes from a transmit source or
// push them into a receive function, then look at the handle's queues and state. The handle is new
// for each test but the buffer pool is shared, so a test must end with as many free buffers as it
// began with.
class Machines : public ::testing::Test {
  protected:
    // Runs once, before the first SetUp, so these four buffers are already in each test's starting
    // count.
    static void SetUpTestSuite() { PoolAddBuffers(4); }

    void SetUp() override {
        h_.magic = kLinkMagic;
        freeBefore_ = PoolFreeCount();
    }
    void TearDown() override {
        // A test may leave a message in rxQueue; it goes back before the count. A buffer still
        // held in rxBuffer or txQueue is not returned here and fails the check.
        PoolGiveAll(&h_.rxQueue);
        EXPECT_EQ(PoolFreeCount(), freeBefore_) << "a buffer was lost";
    }

    // Queues a request PDU for slave 17 and collects everything the transmit source gives.
    Bytes Transmit(unsigned (*source)(LinkHandle*), const Bytes& pdu) {
        MessageBuffer* b = PoolTake();
        // Only the PDU goes into the body; the source adds the address from route[0] and the
        // checksum. Nothing here gives the buffer back, so the count in TearDown holds only if the
        // source does.
        b->route[0] = 17;
        std::copy(pdu.begin(), pdu.end(), b->body);
        b->length = static_cast<uint16_t>(pdu.size());
        h_.txQueue.Append(b);
        Bytes out;
        // A value of 256 or more means there is nothing left to send. The limit of 1000 keeps a
        // source that does not end its frame from hanging the test.
        for (unsigned v; (v = source(&h_)) < 256 && out.size() < 1000;)
            out.push_back(static_cast<uint8_t>(v));
        return out;
    }

    void Feed(void (*rx)(LinkHandle*, uint8_t), const Bytes& bytes) {
        for (uint8_t c : bytes)
            rx(&h_, c);
    }
    void Feed(void (*rx)(LinkHandle*, uint8_t), const std::string& chars) {
        Feed(rx, Bytes(chars.begin(), chars.end()));
    }

    LinkHandle h_;
    int freeBefore_ = 0;
};

Bytes RtuFrame(Bytes frame) {
    uint16_t crc = wire_checks::Crc16(frame.data(), frame.size());
    frame.push_back(crc & 0xFF);
    frame.push_back(crc >> 8);
    return frame;
}

std::string AsciiFrame(const Bytes& bytes) {
    std::string s = ":";
    for (uint8_t b : bytes) {
        s += HexDigit(b >> 4);
        s += HexDigit(b & 0xF);
    }
    uint8_t lrc = wire_checks::Lrc(bytes.data(), bytes.size());
    s += HexDigit(lrc >> 4);
    s += HexDigit(lrc & 0xF);
    return s + "\r\n";
}

const Bytes kRead4xPdu = {0x03, 0x00, 0x00, 0x00, 0x02};
const Bytes kReply = {0x11, 0x03, 0x04, 0x03, 0xE9, 0x03, 0xEA};  // address, PDU

}  // namespace

TEST_F(Machines, TransmitFramesReadHoldingForSlave17) {
    EXPECT_EQ(Transmit(RtuTransmit, kRead4xPdu),
              (Bytes{0x11, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC6, 0x9B}));
    Bytes ascii = Transmit(AsciiTransmit, kRead4xPdu);
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), ":110300000002EA\r\n");
    EXPECT_EQ(h_.txState, 0);
}

TEST_F(Machines, RtuReceiveTakesGoodFramesOnlyWhileAwaited) {
    struct Case {
        const char* what;
        bool awaiting;
        std::vector<Bytes> bursts;  // each burst ends with an end of burst
        bool queued;
    };
    Bytes bad = RtuFrame(kReply);
    // Turns the first data byte from 0x03 into 0x43 after the CRC was computed, so the two no
    // longer agree.
    bad[3] ^= 0x40;
    Bytes noise(40, 0x55);
    const Case cases[] = {
        {"good reply", true, {RtuFrame(kReply)}, true},
        {"bad CRC", true, {bad}, false},
        {"frame cut after two bytes", true, {Bytes{0x11, 0x03, 0x04}}, false},
        {"frame cut in the middle", true, {Bytes(kReply.begin(), kReply.begin() + 4)}, false},
        {"nobody waiting", false, {RtuFrame(kReply)}, false},
        {"noise burst, then a reply", true, {noise, RtuFrame(kReply)}, true},
        {"reply longer than a body", true, {Bytes(300, 0x11)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h_.awaitingReply = c.awaiting ? 1 : 0;
        for (size_t i = 0; i < c.bursts.size(); ++i) {
            // The noise case: a burst that is dropped (bad CRC) must not disturb the next one.
            Feed(RtuReceive, c.bursts[i]);
            // Stands for the line falling quiet. A cut frame is given up here and its buffer
            // returned; a good reply was already queued at its last byte.
            RtuEndOfBurst(&h_);
        }
        MessageBuffer* b = h_.rxQueue.Take();
        ASSERT_EQ(b != nullptr, c.queued);
        if (b) {
            EXPECT_EQ(b->route[0], 0x11);
            // The address has moved to route[0] and the CRC is gone, so 6 of the 9 bytes on the
            // wire remain.
            ASSERT_EQ(b->length, kReply.size() - 1);
            EXPECT_TRUE(std::equal(kReply.begin() + 1, kReply.end(), b->body));
            PoolGive(b);
        }
        EXPECT_EQ(h_.rxBuffer, nullptr);
    }
}

// The ASCII frame carries the address in the body's first byte: a body one byte short of full
// still fits, a full one cannot be framed and is not sent.
TEST_F(Machines, AsciiTransmitFramesTheLongestBodyThatLeavesRoomForTheAddress) {
    Bytes longest(kBodySize - 1, 0xA5);
    Bytes ascii = Transmit(AsciiTransmit, longest);
    longest.insert(longest.begin(), 17);
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), AsciiFrame(longest));
    EXPECT_TRUE(Transmit(AsciiTransmit, Bytes(kBodySize, 0xA5)).empty());
    EXPECT_EQ(h_.txState, 0);
}

// Replies of a known length are handed on at their last byte, without waiting for the line to
// fall quiet, and never a byte sooner; what cannot be known or does not check waits as before.
TEST_F(Machines, RtuReceiveHandsAKnownReplyOnAtItsLastByteAndNeverEarlier) {
    struct Case {
        const char* what;
        Bytes frame;  // address and PDU; the CRC is added
    };
    const Case known[] = {
        {"read holding", kReply},
        {"read of no registers", {0x11, 0x03, 0x00}},
        {"read coils", {0x11, 0x01, 0x02, 0xCD, 0x01}},
        {"exception", {0x11, 0x83, 0x02}},
        {"write register echo", {0x11, 0x06, 0x00, 0x01, 0x00, 0x03}},
        {"write registers echo", {0x11, 0x10, 0x00, 0x01, 0x00, 0x02}},
        {"diagnostics echo", {0x11, 0x08, 0x00, 0x00, 0xA5, 0x37}},
        {"exception status", {0x11, 0x07, 0x6D}},
        {"file record read", {0x11, 0x14, 0x04, 0x03, 0x06, 0x0D, 0xFE}},
    };
    h_.awaitingReply = 1;
    for (const Case& c : known) {
        SCOPED_TRACE(c.what);
        Bytes f = RtuFrame(c.frame);
        for (size_t i = 0; i + 1 < f.size(); ++i) {
            RtuReceive(&h_, f[i]);
            ASSERT_TRUE(h_.rxQueue.Empty()) << "handed on after byte " << i;
        }
        RtuReceive(&h_, f.back());
        MessageBuffer* b = h_.rxQueue.Take();
        ASSERT_NE(b, nullptr) << "not handed on at its last byte";
        EXPECT_EQ(b->route[0], 0x11);
        EXPECT_TRUE(std::equal(c.frame.begin() + 1, c.frame.end(), b->body, b->body + b->length));
        PoolGive(b);
        RtuEndOfBurst(&h_);  // the quiet that follows adds nothing
        EXPECT_TRUE(h_.rxQueue.Empty());
    }

    Bytes good = RtuFrame(kReply);
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    Bytes noiseFirst = good;
    noiseFirst.insert(noiseFirst.begin(), 0xFF);
    Bytes unknown = RtuFrame({0x11, 0x2B, 0x0E, 0x01, 0x01});
    // Checks as a whole, not at the length its byte count gives: the quiet ends it, as before.
    Bytes longer = RtuFrame({0x11, 0x03, 0x02, 0x00, 0x01, 0x00, 0x02});
    struct Late {
        const char* what;
        Bytes burst;
        bool atQuiet;  // handed on when the line falls quiet
    };
    const Late late[] = {
        {"frame cut short", Bytes(good.begin(), good.end() - 1), false},
        {"bad CRC", badCrc, false},
        {"noise before a frame", noiseFirst, false},
        {"longer than its byte count says", longer, true},
        {"function of unknown length", unknown, true},
        {"function alone, of unknown length", RtuFrame({0x11, 0x41}), true},
        {"address and CRC only", RtuFrame({0x11}), false},
    };
    for (const Late& c : late) {
        SCOPED_TRACE(c.what);
        for (uint8_t byte : c.burst) {
            RtuReceive(&h_, byte);
            ASSERT_TRUE(h_.rxQueue.Empty());
        }
        RtuEndOfBurst(&h_);
        MessageBuffer* b = h_.rxQueue.Take();
        EXPECT_EQ(b != nullptr, c.atQuiet);
        if (b) {
            // The body is the burst without its address and CRC.
            EXPECT_TRUE(
                std::equal(c.burst.begin() + 1, c.burst.end() - 2, b->body, b->body + b->length));
            PoolGive(b);
        }
        EXPECT_EQ(h_.rxBuffer, nullptr);
    }
    h_.awaitingReply = 0;
}

// After each byte the machine says how many more the frame needs: exactly once its function
// and byte count give the length, the shortest reply's rest until then, nothing when it cannot
// know. The reader sleeps through all but the last of them, so a count one too high would
// hold back a finished reply.
TEST_F(Machines, RtuReceiveCountsTheBytesAFrameStillNeeds) {
    Bytes badCrc = RtuFrame(kReply);
    badCrc.back() ^= 0x01;
    struct Case {
        const char* what;
        bool awaiting;
        Bytes burst;
        std::vector<uint16_t> due;  // after each byte of the burst
    };
    const Case cases[] = {
        {"read holding", true, RtuFrame(kReply), {4, 3, 6, 5, 4, 3, 2, 1, 0}},
        {"read of no registers", true, RtuFrame({0x11, 0x03, 0x00}), {4, 3, 2, 1, 0}},
        {"exception", true, RtuFrame({0x11, 0x83, 0x02}), {4, 3, 2, 1, 0}},
        {"write register echo",
         true,
         RtuFrame({0x11, 0x06, 0x00, 0x01, 0x00, 0x03}),
         {4, 6, 5, 4, 3, 2, 1, 0}},
        {"byte count of a damaged header", true, {0x11, 0x03, 0xFF, 0x00}, {4, 3, 257, 256}},
        {"function of unknown length", true, {0x11, 0x2B, 0x0E, 0x01}, {4, 0, 0, 0}},
        {"bad CRC at its length", true, badCrc, {4, 3, 6, 5, 4, 3, 2, 1, 0}},
        {"longer than a body", true, Bytes(300, 0x11), {}},
        {"nobody waiting", false, RtuFrame(kReply), {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h_.awaitingReply = c.awaiting ? 1 : 0;
        std::vector<uint16_t> due;
        for (uint8_t byte : c.burst) {
            RtuReceive(&h_, byte);
            due.push_back(h_.rxBytesDue);
        }
        if (c.due.empty()) {
            // Too long: the frame is dropped and nothing more is expected of it.
            EXPECT_EQ(due.back(), 0);
        } else {
            EXPECT_EQ(due, c.due);
        }
        RtuEndOfBurst(&h_);
        EXPECT_EQ(h_.rxBytesDue, 0) << "the quiet ends what was expected";
        PoolGiveAll(&h_.rxQueue);
    }
    h_.awaitingReply = 0;
}

// A frame of unknown length ends at the quiet: its body, CRC included, may fill the longest
// body and no more.
TEST_F(Machines, RtuReceiveTakesTheLongestBodyAndNotOneByteMore) {
    h_.awaitingReply = 1;
    for (size_t body : {kMaxReceivedBody, kMaxReceivedBody + 1}) {
        SCOPED_TRACE(body);
        Bytes frame = {0x11, 0x41};
        frame.resize(1 + body - 2, 0x5C);
        Feed(RtuReceive, RtuFrame(frame));
        RtuEndOfBurst(&h_);
        MessageBuffer* b = h_.rxQueue.Take();
        ASSERT_EQ(b != nullptr, body == kMaxReceivedBody);
        if (b) {
            EXPECT_EQ(b->length, body - 2);
            EXPECT_TRUE(std::equal(frame.begin() + 1, frame.end(), b->body, b->body + b->length));
            PoolGive(b);
        }
        EXPECT_EQ(h_.rxBuffer, nullptr);
    }
    h_.awaitingReply = 0;
}

TEST_F(Machines, RtuReceiveWithoutBufferDropsTheFrame) {
    std::vector<MessageBuffer*> taken;
    while (MessageBuffer* b = PoolTake())
        taken.push_back(b);
    h_.awaitingReply = 1;
    Feed(RtuReceive, RtuFrame(kReply));
    // Ends the dropped frame, so that the reply fed below starts a new one.
    RtuEndOfBurst(&h_);
    EXPECT_TRUE(h_.rxQueue.Empty());
    for (MessageBuffer* b : taken)
        PoolGive(b);
    Feed(RtuReceive, RtuFrame(kReply));  // buffers back: the next reply is taken
    RtuEndOfBurst(&h_);
    EXPECT_FALSE(h_.rxQueue.Empty());
}

TEST_F(Machines, AsciiReceiveChecksLrcDigitsAndLength) {
    std::string good = AsciiFrame(kReply);
    std::string lower = good;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    lower[0] = ':';
    std::string badLrc = good;
    badLrc[good.size() - 3] = badLrc[good.size() - 3] == '0' ? '1' : '0';
    std::string lrcTopBit = good;  // the LRC's high digit 8 off: its top bit flipped
    char& high = lrcTopBit[good.size() - 4];
    high = HexDigit(AsciiDigitValue(static_cast<uint8_t>(high)) ^ 8);
    std::string topBits;
    for (char c : good)
        topBits += static_cast<char>(c | 0x80);
    struct Case {
        const char* what;
        bool awaiting;
        std::string chars;
        bool queued;
        Bytes reply = kReply;  // address and PDU, when queued
    };
    // The longest frame: address, PDU and LRC fill the longest body.
    Bytes longest = {0x11, 0x41};
    longest.resize(kMaxReceivedBody - 1, 0x5C);
    Bytes tooLong = longest;
    tooLong.push_back(0x5C);
    const Case cases[] = {
        {"good reply", true, good, true},
        {"top bits set", true, topBits, true},
        {"noise before the colon", true, "\x01zz" + good, true},
        {"lower-case digits", true, lower, false},
        {"bad LRC", true, badLrc, false},
        {"LRC with its top bit flipped", true, lrcTopBit, false},
        {"one byte", true, ":11\r\n", false},
        {"one byte, its LRC good", true, ":00\r\n", false},
        {"address and LRC only", true, ":11EF\r\n", false},
        {"address, function and LRC", true, AsciiFrame({0x11, 0x41}), true, {0x11, 0x41}},
        {"longest", true, AsciiFrame(longest), true, longest},
        {"one byte longer", true, AsciiFrame(tooLong), false},
        {"empty", true, ":\r\n", false},
        {"too long", true, ":" + std::string(600, '1') + "\r\n", false},
        {"nobody waiting", false, good, false},
        {"two frames, the first cut by a new colon", true, ":1103" + good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h_.awaitingReply = c.awaiting ? 1 : 0;
        Feed(AsciiReceive, c.chars);
        MessageBuffer* b = h_.rxQueue.Take();
        ASSERT_EQ(b != nullptr, c.queued);
        if (b) {
            EXPECT_EQ(b->route[0], 0x11);
            EXPECT_TRUE(
                std::equal(c.reply.begin() + 1, c.reply.end(), b->body, b->body + b->length));
            PoolGive(b);
        }
        EXPECT_EQ(h_.rxState, 0) << "machine left in a frame";
        EXPECT_EQ(h_.rxBuffer, nullptr);
    }
}
