// The Sy/Max link machines driven byte by byte: framing, checks, acknowledgements, retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fieldbus/link.h"
#include "fieldbus/symax_link.h"
#include "fieldbus/symax_route.h"
#include "pool_fill.h"

using namespace fieldbus;
using namespace fieldbus::symax;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the link state machines by hand, with no port or timer: bytes pulled from one handle's
// transmitter are fed to the other's receiver. Mostly a_ sends and b_ receives. A message goes
// from the transmit queue into a frame, and a good frame ends up in the receiver's rxQueue while
// its acknowledgement waits to be pulled. The handles draw on one buffer pool, so a test has to
// return what it takes out.
class SymaxLink : public ::testing::Test {
  protected:
    void SetUp() override {
        PoolAddBuffers(6);
        for (LinkHandle* h : {&a_, &b_}) {
            InstallSymaxLink(h);
            h->magic = kLinkMagic;
            h->kind = LINK_SYMAX;
        }
    }
    void TearDown() override {
        for (LinkHandle* h : {&a_, &b_}) {
            PoolGiveAll(&h->rxQueue);
            PoolGiveAll(&h->txQueue);
            // A test may stop in the middle of a frame or while waiting for an acknowledgement, so
            // the buffers in progress go back as well as the queued ones.
            PoolGive(h->txBuffer);
            PoolGive(h->rxBuffer);
            h->magic = 0;
        }
    }
    // Queues a message with route "01" on `h`.
    void Queue(LinkHandle* h, const Bytes& body, uint8_t transnumRoute = 1) {
        MessageBuffer* m = PoolTake();
        // A fatal assertion in a helper returns from the helper alone; the calling test carries
        // on.
        ASSERT_NE(m, nullptr);
        Route r;
        r.count = 1;
        r.drops[0] = transnumRoute;
        EncodeSymaxRoute(r, m->route);
        std::copy(body.begin(), body.end(), m->body);
        m->length = static_cast<uint16_t>(body.size());
        h->txQueue.Append(m);
    }
    // Bytes the transmitter sends, up to `max` or until it has nothing to send.
    static Bytes Pull(LinkHandle* h, size_t max) {
        Bytes out;
        while (out.size() < max) {
            unsigned c = SymaxTransmitByte(h);
            if (c >= 256) break;
            out.push_back(static_cast<uint8_t>(c));
        }
        return out;
    }
    static void Feed(LinkHandle* h, const Bytes& bytes) {
        for (uint8_t b : bytes)
            SymaxReceiveByte(h, b);
    }
    // The frame up to its check, without the fill bytes that follow.
    static Bytes Frame(LinkHandle* h, bool crc) {
        Bytes f;
        // Needs a message to send: the loop has no exit for an idle transmitter. It stops once DLE
        // ETX stands just ahead of the check, which is one byte long in block check mode and two
        // in CRC mode.
        for (;;) {
            f.push_back(static_cast<uint8_t>(SymaxTransmitByte(h)));
            size_t n = f.size();
            if (n >= 4 && f[n - (crc ? 4 : 3)] == DLE && f[n - (crc ? 3 : 2)] == ETX) break;
        }
        return f;
    }
    LinkHandle a_, b_;
};

// A block check frame with `extra` more route characters after "01", its check made good again.
Bytes WithMoreRoute(Bytes frame, size_t extra) {
    frame.insert(frame.begin() + 5, extra, '2');
    frame.back() = static_cast<uint8_t>(frame.back() - extra * '2');
    return frame;
}

TEST_F(SymaxLink, FrameOfTheReadExampleWithItsBlockCheck) {
    Queue(&a_, {0x00, 0x05, 0x00, 0x00, 0x00, 0x09});
    Bytes sent = Pull(&a_, 16);
    // DLE SOH, the sequence character DC1, route "01", DLE STX, the body, DLE ETX, then the check.
    // The bytes from DC1 through ETX add up to 0xA5, and 0xA5 + 0x5B = 0x100, so the sum including
    // the check is zero in eight bits.
    EXPECT_EQ(sent, (Bytes{0x10, 0x01, 0x11, 0x30, 0x31, 0x10, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00,
                           0x09, 0x10, 0x03, 0x5B}));
    // Then the wait: ten fill bytes and an enquiry.
    Bytes wait = Pull(&a_, 12);
    EXPECT_EQ(wait, (Bytes{0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, DLE, ENQ}));
}

TEST_F(SymaxLink, DataDleIsDoubledOnTheWireAndSingleOnArrivalInBothCheckModes) {
    for (int crc : {0, 1}) {
        a_.crcCheck = static_cast<uint8_t>(crc);
        b_.crcCheck = static_cast<uint8_t>(crc);
        // The second body byte is the transaction number. It must match here or the frame would be
        // acknowledged without reaching rxQueue.
        b_.expectedTransnum = 0x10;
        Queue(&a_, {0x86, 0x10, 0x10, 0x00, 0x12, 0x34});
        Bytes frame = Frame(&a_, crc);
        // Seven bytes come before the body: DLE, SOH, sequence, two route digits, DLE, STX. The
        // tail cut off is DLE ETX plus the check.
        Bytes body(frame.begin() + 7, frame.end() - (crc ? 4 : 3));
        EXPECT_EQ(body, (Bytes{0x86, 0x10, 0x10, 0x10, 0x10, 0x00, 0x12, 0x34}));
        Feed(&b_, frame);
        MessageBuffer* got = b_.rxQueue.Take();
        ASSERT_NE(got, nullptr) << "crc " << crc;
        EXPECT_EQ(Bytes(got->body, got->body + got->length),
                  (Bytes{0x86, 0x10, 0x10, 0x00, 0x12, 0x34}));
        EXPECT_EQ(Bytes(got->route, got->route + 4), (Bytes{'0', '1', 0xFF, 0xFF}));
        PoolGive(got);
        // The receiver acknowledges with the frame's sequence character.
        EXPECT_EQ(Pull(&b_, 2), (Bytes{DLE, DC1}));
        Feed(&a_, {DLE, DC1});
        EXPECT_EQ(a_.expectedAck, DC2);
        // Puts the sequence back so that the CRC pass also starts with DC1, as its checks expect.
        a_.expectedAck = DC1;
    }
}

TEST_F(SymaxLink, NakRepeatsTheSameFrameAndNineNaksDropIt) {
    Queue(&a_, {0x00, 0x07});
    Bytes first = Frame(&a_, false);
    // Eight rejections give eight repeats, nine transmissions in all. The ninth rejection drops
    // the message, and not even fill bytes or enquiries follow.
    for (int i = 0; i < 8; ++i) {
        Feed(&a_, {DLE, NAK});
        EXPECT_EQ(Frame(&a_, false), first) << i;  // same sequence character
    }
    Feed(&a_, {DLE, NAK});
    EXPECT_TRUE(Pull(&a_, 100).empty());  // dropped: nothing left to send
}

TEST_F(SymaxLink, AcknowledgementTogglesTheSequenceAndAWrongOneRejects) {
    Queue(&a_, {0x00, 0x01});
    Queue(&a_, {0x00, 0x02});
    Bytes f1 = Frame(&a_, false);
    EXPECT_EQ(f1[2], DC1);
    Feed(&a_, {DLE, DC2});  // not the character sent: a rejection, the frame goes again
    EXPECT_EQ(Frame(&a_, false), f1);
    Feed(&a_, {DLE, DC1});
    Bytes f2 = Frame(&a_, false);
    EXPECT_EQ(f2[2], DC2);
    // Index 8 is the second body byte, which tells the two messages apart: the second one goes out
    // only after the first is acknowledged.
    EXPECT_EQ(f2[8], 0x02);
}

TEST_F(SymaxLink, EnquiryRepeatsTheLastAcknowledgement) {
    Feed(&b_, {DLE, ENQ});
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, NAK}));  // nothing good received yet
    Queue(&a_, {0x00, 0x00});
    Feed(&b_, Frame(&a_, false));
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, DC1}));
    Feed(&b_, {DLE, ENQ});
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, DC1}));
}

TEST_F(SymaxLink, BadFramesAreRejectedAndARestartInsideAFrameIsTaken) {
    Queue(&a_, {0x00, 0x00, 0x42});
    Bytes good = Frame(&a_, false);
    Bytes bad = good;
    // Spoils the check byte alone, so the rejection can't come from the framing.
    bad.back() ^= 0xFF;
    Feed(&b_, bad);
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, NAK}));
    EXPECT_TRUE(b_.rxQueue.Empty());
    // A frame cut short by DLE SOH: the partial frame is dropped, the new one is received.
    Bytes cut(good.begin(), good.begin() + 9);
    Feed(&b_, cut);
    Feed(&b_, good);
    MessageBuffer* got = b_.rxQueue.Take();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->length, 3);
    PoolGive(got);
    EXPECT_TRUE(b_.rxQueue.Empty());
}

// The check bytes follow DLE ETX as they are: one that equals DLE starts no pair.
TEST_F(SymaxLink, ACheckByteEqualToDleIsTakenAsItIs) {
    const struct {
        bool crc;
        Bytes body;
        size_t dleFromEnd;  // where the DLE stands among the check bytes
    } cases[] = {
        {false, {0x00, 0x59}, 1},
        {true, {0x00, 0xE0}, 2},  // CRC 0x10DE
        {true, {0x30, 0x0C}, 1},  // CRC 0xE510
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dleFromEnd);
        a_.crcCheck = b_.crcCheck = c.crc;
        b_.expectedTransnum = c.body[1];
        Queue(&a_, c.body);
        const Bytes frame = Frame(&a_, c.crc);
        ASSERT_EQ(frame[frame.size() - c.dleFromEnd], DLE);
        Feed(&b_, frame);
        MessageBuffer* got = b_.rxQueue.Take();
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Bytes(got->body, got->body + got->length), c.body);
        PoolGive(got);
        const Bytes ack = Pull(&b_, 4);
        EXPECT_EQ(ack, (Bytes{DLE, DC1}));
        Feed(&a_, ack);
        a_.expectedAck = DC1;  // the checks above are of frames with DC1
    }
}

// A route fills the route area but its two end marks: 16 characters are taken, 17 refused.
TEST_F(SymaxLink, RouteOf16CharactersIsTakenAnd17AreRefused) {
    b_.expectedTransnum = 7;
    Queue(&a_, {0x00, 0x07});
    const Bytes frame = Frame(&a_, false);
    Feed(&b_, WithMoreRoute(frame, 15));
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, NAK}));
    EXPECT_TRUE(b_.rxQueue.Empty());
    Feed(&b_, WithMoreRoute(frame, 14));
    MessageBuffer* got = b_.rxQueue.Take();
    ASSERT_NE(got, nullptr);
    Bytes route = {'0', '1'};
    route.resize(16, '2');
    route.insert(route.end(), {0xFF, 0xFF});
    EXPECT_EQ(Bytes(got->route, got->route + kRouteAreaSize), route);
    EXPECT_EQ(Bytes(got->body, got->body + got->length), (Bytes{0x00, 0x07}));
    PoolGive(got);
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, DC1}));
}

// The longest body is received; one byte more does not fit a buffer and is refused.
TEST_F(SymaxLink, BodyOfTheLongestSizeIsTakenAndOneByteMoreRefused) {
    b_.expectedTransnum = 7;
    for (size_t size : {kMaxReceivedBody + 1, kMaxReceivedBody}) {
        SCOPED_TRACE(size);
        Bytes body(size, 0x00);
        body[1] = 7;
        Queue(&a_, body);
        Feed(&b_, Frame(&a_, false));
        MessageBuffer* got = b_.rxQueue.Take();
        ASSERT_EQ(got != nullptr, size == kMaxReceivedBody);
        if (got) {
            EXPECT_EQ(Bytes(got->body, got->body + got->length), body);
            PoolGive(got);
        }
        const Bytes ack = Pull(&b_, 4);
        EXPECT_EQ(ack, (Bytes{DLE, size == kMaxReceivedBody ? DC1 : NAK}));
        if (size != kMaxReceivedBody) {  // given up, so that the next message goes out
            for (int i = 0; i <= 8; ++i) {
                Feed(&a_, {DLE, NAK});
                Pull(&a_, 600);
            }
        }
    }
}

// Inside the body DLE pairs only with DLE; any other pair there spoils the frame.
TEST_F(SymaxLink, ADlePairOtherThanADoubledDleInTheBodyIsRefused) {
    b_.expectedTransnum = 5;
    Queue(&a_, {0x00, 0x05, 0x41});
    Bytes frame = Frame(&a_, false);
    ASSERT_EQ(frame[9], 0x41);
    frame.insert(frame.begin() + 9, DLE);
    frame.back() = static_cast<uint8_t>(frame.back() - DLE);  // the check counts the DLE too
    Feed(&b_, frame);
    EXPECT_TRUE(b_.rxQueue.Empty());
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, NAK}));
}

// A busy answer (SYN) sends the frame again with all its retries back, less the one it took.
TEST_F(SymaxLink, BusyAnswersResendTheFrameWithTheRetriesRenewed) {
    Queue(&a_, {0x00, 0x07});
    const Bytes first = Frame(&a_, false);
    for (int i = 0; i < 8; ++i) {
        Feed(&a_, {DLE, NAK});
        EXPECT_EQ(Pull(&a_, first.size()), first) << "NAK " << i;
    }
    for (int i = 0; i < 12; ++i) {
        Feed(&a_, {DLE, SYN});
        EXPECT_EQ(Pull(&a_, first.size()), first) << "SYN " << i;
    }
    for (int i = 0; i < 7; ++i) {
        Feed(&a_, {DLE, NAK});
        EXPECT_EQ(Pull(&a_, first.size()), first) << "NAK after SYN " << i;
    }
    Feed(&a_, {DLE, NAK});
    EXPECT_TRUE(Pull(&a_, 100).empty());
}

TEST_F(SymaxLink, FrameWithAnotherTransnumIsAcknowledgedButNotHandedOn) {
    b_.expectedTransnum = 9;
    Queue(&a_, {0x86, 0x08, 0x00, 0x00});
    Feed(&b_, Frame(&a_, false));
    EXPECT_TRUE(b_.rxQueue.Empty());
    // Acknowledging a frame that isn't wanted keeps the sender from repeating it.
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, DC1}));
}

// A body of one byte has no transaction number: not handed on, whatever its buffer held before.
TEST_F(SymaxLink, FrameOfOneByteIsAcknowledgedButNotHandedOn) {
    fieldbustest::FillPooledBuffers(9);
    b_.expectedTransnum = 9;
    Queue(&a_, {0x86});
    Feed(&b_, Frame(&a_, false));
    EXPECT_TRUE(b_.rxQueue.Empty());
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, DC1}));
}

TEST_F(SymaxLink, UnacknowledgedMessageIsGivenUpAfter32Enquiries) {
    Queue(&a_, {0x00, 0x01});
    Frame(&a_, false);
    Bytes wait = Pull(&a_, 2000);
    size_t enquiries = 0;
    for (size_t i = 0; i + 1 < wait.size(); ++i)
        enquiries += wait[i] == DLE && wait[i + 1] == ENQ;
    EXPECT_EQ(enquiries, 32u);
    // Each round is ten fill bytes and a two-byte enquiry. After the 32nd enquiry ten more fill
    // bytes pass before the sender gives up: 32 * 12 + 10 = 394, well below the 2000 asked for.
    EXPECT_EQ(wait.size(), 32u * 12u + 10u);
}

TEST_F(SymaxLink, NoBufferForAFrameSendsBusy) {
    std::vector<MessageBuffer*> held;
    while (MessageBuffer* m = PoolTake())
        held.push_back(m);
    // Busy is answered from the start of the frame alone, before any route or body has arrived.
    Feed(&b_, {DLE, SOH, DC1});
    EXPECT_EQ(Pull(&b_, 4), (Bytes{DLE, SYN}));
    for (MessageBuffer* m : held)
        PoolGive(m);
}

}  // namespace
