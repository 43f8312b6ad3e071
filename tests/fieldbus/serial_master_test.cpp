// Request/reply checks of Modbus over a serial line, with the writer replaced by a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fake_serial.h"
#include "fieldbus/internal/serial_request.h"
#include "pool_fill.h"

using namespace fieldbus;
using namespace fakeserial;

namespace {

// Checks how requests are built and replies judged, on a new RTU handle for drop 17 in each test.
// A test queues a reply in g_replies before it makes the call, since the call returns only when
// the exchange is over. It then compares the returned count, the error text and, where the layout
// matters, the bytes in g_lastRequest. Frames here are address and PDU only, without a CRC, and a
// refused exchange returns 0.
class SerialMaster : public ::testing::Test {
  protected:
    void SetUp() override { h_ = MakeHandle(LINK_MODBUS_RTU, 17); }
    void TearDown() override { CloseLink(h_); }
    LinkHandle* h_ = nullptr;
};

// Register 1 goes out as address 0, and each register travels high byte first, so 12 34 reads as
// 0x1234.
TEST_F(SerialMaster, ReadHoldingRegisters) {
    g_replies.push_back({17, 3, 4, 0x12, 0x34, 0xAB, 0xCD});
    uint16_t w[2] = {};
    EXPECT_EQ(Read4X(h_, 1, 2, w), 2);
    EXPECT_EQ(g_lastRequest, (Bytes{17, 3, 0, 0, 0, 2}));
    EXPECT_EQ(w[0], 0x1234);
    EXPECT_EQ(w[1], 0xABCD);
}

// Most replies break one rule and pass those checked before it. The exception 0x83 is function 3
// with the top bit set; it must be recognised before the opcode comparison, which it would also
// fail. Code 13 has no name, so its text ends after the number and a space.
TEST_F(SerialMaster, ReadReplyChecksInOrder) {
    struct Case {
        Bytes reply;
        unsigned count;
        const char* text;
    } cases[] = {
        {{18, 3, 2, 0, 1}, 1, "Read reply had wrong drop"},
        {{17, 0x83, 2}, 1, "Modbus error reply 2 ILLEGAL DATA ADDRESS"},
        {{17, 0x83, 13}, 1, "Modbus error reply 13 "},
        {{17, 4, 2, 0, 1}, 1, "Read reply had wrong opcode"},
        {{17, 3, 4, 0, 1, 0, 2}, 1, "Reply length 4 doesn't match query 1"},
        {{17, 3, 2, 0, 1, 9}, 1, "Read reply was wrong size"},
        {{17, 3, 2, 0}, 1, "Read reply was wrong size"},  // data cut short
        // 128 registers announce 256 bytes, which wraps to 0 in the byte count.
        {{17, 3, 0}, 128, "Reply length 0 doesn't match query 128"},
    };
    for (const Case& c : cases) {
        g_replies.push_back(c.reply);
        // Sized for the largest count in the table, 128.
        uint16_t w[128];
        EXPECT_EQ(Read4X(h_, 1, c.count, w), 0);
        EXPECT_STREQ(LinkErrorText(h_), c.text);
    }
}

TEST_F(SerialMaster, ReadOfMoreThan125WordsIsRefusedAfterAGoodReply) {
    Bytes reply = {17, 4, 252};
    // 126 registers make 252 bytes, which still fit the byte count, so the reply passes the length
    // and size checks and only the limit on the copy refuses it.
    reply.resize(3 + 252, 0x11);
    g_replies.push_back(reply);
    uint16_t w[126];
    EXPECT_EQ(Read3X(h_, 1, 126, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Copy overrunning Buffer. 126");
}

// Size is checked first here, unlike for reads: a real three-byte exception fails on its size, and
// its code is reported only when the frame is padded to six bytes.
TEST_F(SerialMaster, WriteReplyChecks) {
    uint16_t v[1] = {7};
    struct Case {
        Bytes reply;
        const char* text;
    } cases[] = {
        {{17, 0x86, 2}, "Write reply was wrong size"},  // an exception is two bytes
        {{16, 6, 0, 0, 0, 7}, "Write reply had wrong drop"},
        {{17, 0x86, 2, 0, 0, 0}, "Modbus error reply 2 ILLEGAL DATA ADDRESS"},
        {{17, 16, 0, 0, 0, 1}, "Write reply had wrong opcode"},
    };
    for (const Case& c : cases) {
        g_replies.push_back(c.reply);
        EXPECT_EQ(Write4X(h_, 1, 1, v), 0);
        EXPECT_STREQ(LinkErrorText(h_), c.text);
    }
    // The same handle accepts a correct echo after four refusals, so a failed write leaves nothing
    // behind that spoils the next.
    g_replies.push_back({17, 6, 0, 0, 0, 7});
    EXPECT_EQ(Write4X(h_, 1, 1, v), 1);
}

// Only the echo of what was sent confirms a write: another address, value or count is refused,
// as is a late echo of an earlier write.
TEST_F(SerialMaster, WriteEchoMustMatchTheRequest) {
    // multi picks function 16, whose reply repeats address and count; function 6 repeats address
    // and value. The correct echoes would be 17 6 0 0 0 7 and 17 16 0 0 0 1.
    struct Case {
        bool multi;
        Bytes reply;
    } cases[] = {
        {false, {17, 6, 0, 1, 0, 7}},  // another address
        {false, {17, 6, 0, 0, 0, 8}},  // another value
        {true, {17, 16, 0, 0, 0, 2}},  // another count
        {true, {17, 16, 0, 1, 0, 1}},  // another address
    };
    for (const Case& c : cases) {
        g_replies.push_back(c.reply);
        uint16_t v[1] = {7};
        EXPECT_EQ(c.multi ? Write4XMulti(h_, 1, 1, v) : Write4X(h_, 1, 1, v), 0);
        EXPECT_STREQ(LinkErrorText(h_), "Write reply doesn't echo the query");
    }
    // The echo rule holds for ASCII handles too. The fixture closes only h_, so this handle is
    // closed here.
    LinkHandle* ascii = MakeHandle(LINK_MODBUS_ASCII, 17);
    g_replies.push_back({17, 6, 0, 0, 0, 8});
    uint16_t v[1] = {7};
    EXPECT_EQ(Write4X(ascii, 1, 1, v), 0);
    EXPECT_STREQ(LinkErrorText(ascii), "Write reply doesn't echo the query");
    CloseLink(ascii);
}

// Two registers are 4 data bytes. The inner length adds the reference type, giving 5, and the
// outer one adds the inner length byte, giving 6. Each case spoils one field, or makes the frame
// one byte too short or too long.
TEST_F(SerialMaster, FileRecordReadAndWrite) {
    uint16_t w[2] = {};
    struct Case {
        Bytes reply;
        const char* text;
    } cases[] = {
        {{18, 20, 6, 5, 6, 0, 1, 0, 2}, "Read reply had wrong drop"},
        {{17, 20, 5, 5, 6, 0, 1, 0, 2}, "Read reply was wrong size (a)"},
        {{17, 20, 6, 4, 6, 0, 1, 0, 2}, "Read reply was wrong size (b)"},
        {{17, 20, 6, 5, 3, 0, 1, 0, 2}, "Read reply had wrong reference type"},
        {{17, 20, 6, 5, 6, 0, 1, 0}, "Read reply was wrong size (c)"},
        {{17, 20, 6, 5, 6, 0, 1, 0, 2, 0}, "Read reply was wrong size (c)"},
    };
    for (const Case& c : cases) {
        g_replies.push_back(c.reply);
        EXPECT_EQ(Read6X(h_, 3, 0, 2, w), 0);
        EXPECT_STREQ(LinkErrorText(h_), c.text);
    }
    // The 7 counts the bytes after it: type 6, then file 3, record 0 and count 2 in two bytes
    // each.
    EXPECT_EQ(g_lastRequest, (Bytes{17, 20, 7, 6, 0, 3, 0, 0, 0, 2}));
    g_replies.push_back({17, 20, 6, 5, 6, 0, 1, 0, 2});
    EXPECT_EQ(Read6X(h_, 3, 0, 2, w), 2);
    EXPECT_EQ(w[1], 2);

    // Write3X also uses function 21, with reference type 3 and file 0. Register 5 becomes record
    // 4, and the length 9 is 7 header bytes plus 2 of data. The reply repeats the whole request.
    g_replies.push_back({17, 21, 9, 3, 0, 0, 0, 4, 0, 1, 0, 5});
    uint16_t v[1] = {5};
    EXPECT_EQ(Write3X(h_, 5, 1, v), 1);
    EXPECT_EQ(g_lastRequest, (Bytes{17, 21, 9, 3, 0, 0, 0, 4, 0, 1, 0, 5}));
}

// The longest writes a request can carry go out whole with their byte counts; one register
// more is refused before anything is sent (past 127 and 124 the counts would no longer fit their
// byte).
TEST_F(SerialMaster, WritesOfTheMostRegistersARequestCarriesAndNoMore) {
    // As long as the largest refused count, so that no case names more registers than the array
    // has.
    std::vector<uint16_t> v(128, 0x0102);
    struct Case {
        bool file;
        unsigned count;
    } refused[] = {{true, 123}, {true, 128}, {false, 124}, {false, 128}};
    for (const Case& c : refused) {
        // Without this, a request left from an earlier exchange would look like one sent by the
        // refused call.
        g_lastRequest.clear();
        EXPECT_EQ(
            c.file ? Write6X(h_, 1, 0, c.count, v.data()) : Write4XMulti(h_, 1, c.count, v.data()),
            0)
            << c.count;
        EXPECT_STREQ(LinkErrorText(h_), "Illegal write count");
        EXPECT_TRUE(g_lastRequest.empty()) << c.count;
    }

    // The length byte is 251: 244 data bytes and 7 of header. The confirmation of a file write is
    // the full frame, so one array serves as reply and expected request.
    Bytes file = {17, 21, 2 * 122 + 7, 6, 0, 1, 0, 0, 0, 122};
    for (int i = 0; i < 122; ++i)
        file.insert(file.end(), {1, 2});
    g_replies.push_back(file);
    EXPECT_EQ(Write6X(h_, 1, 0, 122, v.data()), 122) << LinkErrorText(h_);
    EXPECT_EQ(g_lastRequest, file);

    Bytes registers = {17, 16, 0, 0, 0, 123, 2 * 123};
    for (int i = 0; i < 123; ++i)
        registers.insert(registers.end(), {1, 2});
    // Function 16 is confirmed by address and count alone, without the data.
    g_replies.push_back({17, 16, 0, 0, 0, 123});
    EXPECT_EQ(Write4XMulti(h_, 1, 123, v.data()), 123) << LinkErrorText(h_);
    EXPECT_EQ(g_lastRequest, registers);
}

// Coil and input replies carry whole bytes: the half word past the last data byte reads as
// zero, whatever the buffer held before.
TEST_F(SerialMaster, BitReadsZeroTheWordPastTheLastDataByte) {
    // With the buffers full of FF, a stale byte would show as 0xC3FF in the second word; zeroed
    // buffers would hide it.
    fieldbustest::FillPooledBuffers(0xFF);
    for (uint8_t fn : {1, 2}) {
        g_replies.push_back({17, fn, 3, 0xA1, 0xB2, 0xC3});
        uint16_t w[2] = {};
        // The result counts words, not bits: 24 bits fill one word and half of another, so 2 comes
        // back.
        EXPECT_EQ(fn == 1 ? Read0X(h_, 1, 24, w) : Read1X(h_, 1, 24, w), 2);
        EXPECT_EQ(w[0], 0xA1B2);
        EXPECT_EQ(w[1], 0xC300) << "function " << int{fn};
    }
}

TEST_F(SerialMaster, NoReplyLeavesTheTimeoutText) {
    uint16_t w[1];
    EXPECT_EQ(Read4X(h_, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "No reply to read command");
    EXPECT_EQ(Write4X(h_, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "No reply to write command");
}

int g_idleCalls = 0;
// Zero tells the waiting request to give up; the counter shows how often it was asked.
int AbortAtOnce(uintptr_t) {
    ++g_idleCalls;
    return 0;
}

TEST_F(SerialMaster, IdleCallbackThatReturnsZeroAbortsTheWait) {
    // Five seconds, in hundredths, so the wait cannot run out before the callback ends it.
    SetReplyTimeout(h_, 500);
    SetIdleCallback(h_, AbortAtOnce, 0);
    uint16_t w[1];
    EXPECT_EQ(Read4X(h_, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Application idle abort");
    EXPECT_EQ(g_idleCalls, 1);
}

TEST_F(SerialMaster, BufferShortageReturnsStuckBuffersSoTheNextRequestWorks) {
    // Every free buffer stuck in this handle's transmit queue.
    while (MessageBuffer* b = PoolTake())
        h_->txQueue.Append(b);
    uint16_t w[1];
    // With no buffer to take, this request fails, but it empties the handle's queue back into the
    // pool on its way out. That is what lets the second read succeed.
    EXPECT_EQ(Read4X(h_, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Buffer shortage, try again");
    EXPECT_TRUE(h_->txQueue.Empty());
    g_replies.push_back({17, 3, 2, 0, 9});
    EXPECT_EQ(Read4X(h_, 1, 1, w), 1);
    EXPECT_EQ(w[0], 9);
}

}  // namespace
