// devsim playing a Sy/Max controller and a Gateway on its pty: the frames a client sees, each
// link fault flag, and the link library's own opens against it.
#include <gtest/gtest.h>

#include "devsim_process.h"
#include "fieldbus/link.h"
#include "hex.h"
#include "pty_client.h"

using namespace fieldbus;

namespace {

// Read of 10 registers from register 1, transnum 5, to drop 1, and its replies from memory that
// holds zeros there, sent with DC1 and with DC2.
const char* const kRead = "10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 5B";
// The two replies differ in the sequence byte, 11 or 12, and in the check byte, which falls by one
// as the other rises by one: DE, then DD. After 86 and the transnum 05 come two address bytes and
// 20 data bytes for the ten registers.
const char* const kReplyDc1 =
    "10 01 11 30 31 10 02 86 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "10 03 DE";
const char* const kReplyDc2 =
    "10 01 12 30 31 10 02 86 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "10 03 DD";

// Plays the client byte by byte: Start launches the simulator with the test's flags and opens the
// pty it names, Exchange sends the fixed read and checks the answer, and TearDown requires Stop to
// return 0. Start must come first in a test, since the other helpers use the pty it opens.
class SymaxPty : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), {"--symax", "pty"});
        ASSERT_TRUE(sim.Start(args));
        ASSERT_EQ(sim.line.rfind("/dev/", 0), 0u) << sim.line;
        ASSERT_TRUE(client.Open(sim.line));
    }
    void TearDown() override { EXPECT_EQ(sim.Stop(), 0); }
    // The next n bytes as hex, past any enquiry the simulator made while the test was slow to
    // acknowledge.
    std::string Next(size_t n) {
        std::vector<uint8_t> b = client.Read(n);
        // Only enquiries, 10 05, at the front are dropped. Each turn removes two bytes and reads
        // two to make up for them, so the result is again n bytes long unless the simulator falls
        // quiet, and a short result then fails the caller's comparison.
        while (b.size() >= 2 && b[0] == 0x10 && b[1] == 0x05) {
            b.erase(b.begin(), b.begin() + 2);
            std::vector<uint8_t> more = client.Read(2);
            b.insert(b.end(), more.begin(), more.end());
        }
        return ToHex(b);
    }
    // Sends the read, expects what comes back, acknowledges a reply with ack (if not empty).
    void Exchange(const std::string& expected, const char* ack = nullptr) {
        ASSERT_TRUE(client.Send(Hex(kRead)));
        EXPECT_EQ(Next(Hex(expected).size()), ToHex(Hex(expected)));
        if (ack) {
            ASSERT_TRUE(client.Send(Hex(ack)));
        }
    }
    // True when nothing but enquiries arrives for a moment.
    bool Silent() {
        std::vector<uint8_t> b = client.Read(2, 300);
        // At most two bytes are looked at, so a lone enquiry passes, while any other bytes, even a
        // single one, give false.
        return b.empty() || ToHex(b) == "1005";
    }
    Devsim sim;
    PtyClient client;
};

// The same request goes out twice, yet the second reply must carry DC2: the simulator alternates
// its own sequence byte, and the client acknowledges with the byte of the reply, 10 11 and then 10
// 12.
TEST_F(SymaxPty, ReadIsAcknowledgedAndAnswered) {
    Start({});
    Exchange(std::string("10 11 ") + kReplyDc1, "10 11");
    Exchange(std::string("10 11 ") + kReplyDc2, "10 12");
}

TEST_F(SymaxPty, CrcModeAndAnotherDrop) {
    Start({"--symax-crc", "--drop", "3"});
    ASSERT_TRUE(client.Send(Hex("10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 70 54")));
    // Route "01" does not end at drop 3: the frame is taken, the request refused.
    EXPECT_EQ(Next(2), "1011");
    std::vector<uint8_t> reply = client.Read(14);
    // The min keeps ToHex inside the vector when fewer than 12 bytes arrived. The CRC's value is
    // not compared; the size check below only counts its two bytes.
    EXPECT_EQ(ToHex(reply.data(), std::min<size_t>(reply.size(), 12)), "10011130311002A2051D1003");
    EXPECT_EQ(reply.size(), 14u) << "two CRC bytes";
}

// A refused request gets 10 15 and no reply. The third exchange expects DC2, so the refusal must
// not use up a reply sequence byte.
TEST_F(SymaxPty, NakEverySecondFrame) {
    Start({"--nak-every", "2"});
    Exchange(std::string("10 11 ") + kReplyDc1, "10 11");
    Exchange("10 15");
    EXPECT_TRUE(Silent());
    Exchange(std::string("10 11 ") + kReplyDc2, "10 12");
}

// As with a NAK, a request met by 10 16 gets no reply and leaves the reply sequence where it was,
// so the next reply carries DC2.
TEST_F(SymaxPty, SynEverySecondFrame) {
    Start({"--syn-every", "2"});
    Exchange(std::string("10 11 ") + kReplyDc1, "10 11");
    Exchange("10 16");
    EXPECT_TRUE(Silent());
    Exchange(std::string("10 11 ") + kReplyDc2, "10 12");
}

TEST_F(SymaxPty, NoAckAnswersWithoutAcknowledging) {
    Start({"--no-ack"});
    Exchange(kReplyDc1, "10 11");
    ASSERT_TRUE(client.Send(Hex("10 05")));
    EXPECT_TRUE(Silent()) << "an enquiry gets no acknowledgement either";
    Exchange(kReplyDc2, "10 12");
}

TEST_F(SymaxPty, GarbleEverySecondReplyIsRepairedBySendingAgain) {
    Start({"--garble-every", "2"});
    Exchange(std::string("10 11 ") + kReplyDc1, "10 11");
    std::string garbled = std::string("10 11 ") + kReplyDc2;
    garbled.replace(garbled.size() - 2, 2, "22");  // 0xDD with every bit inverted
    Exchange(garbled, "10 15");
    // The 10 15 asks for the reply again. The repeat comes without a new 10 11, since no new
    // request was sent, and keeps DC2 because it is the same reply.
    EXPECT_EQ(Next(Hex(kReplyDc2).size()), ToHex(Hex(kReplyDc2)));
    ASSERT_TRUE(client.Send(Hex("10 12")));
    EXPECT_TRUE(Silent());
}

TEST(GatewayPty, CommandsOverThePty) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--gateway", "pty", "--drop", "9"}));
    PtyClient c;
    ASSERT_TRUE(c.Open(sim.line));
    // Commands may arrive in one burst and are answered in order. The first R gets ? because no
    // route is set yet; A sets one that ends at drop 9, and the same R then gets a value in the
    // next burst, so the route lasts between sends.
    ASSERT_TRUE(c.Send("R 8188 1\rA 2 9\r"));
    EXPECT_EQ(c.ReadLine(), "?\r");
    EXPECT_EQ(c.ReadLine(), "\r");
    ASSERT_TRUE(c.Send("R 8188 1\rW 1 5 6\rR 1 2\r"));
    EXPECT_EQ(c.ReadLine(), "39312\r");
    EXPECT_EQ(c.ReadLine(), "\r");
    EXPECT_EQ(c.ReadLine(), "5,6\r");
    EXPECT_EQ(sim.Stop(), 0);
}

// The link library against the simulator on its pty.
TEST(LinkLibraryEndToEnd, SymaxReadsWritesTunnelsAndErrors) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--symax", "pty", "--size", "1000"}));
    Route route;
    route.count = 1;
    route.drops[0] = 1;
    LinkHandle* h = OpenSymax(sim.line.c_str(), 0, &route);
    ASSERT_NE(h, nullptr) << sim.line;
    SetReplyTimeout(h, 200);
    // 0x0010 holds the DLE byte 10, which frames use as a control mark, and 0xFFFF has the value
    // of a plain write's end mark, so both must come through as data.
    uint16_t words[3] = {0x1234, 0x0010, 0xFFFF};
    EXPECT_EQ(Write4X(h, 5, 3, words), 3) << LinkErrorText(h);
    uint16_t back[3] = {};
    EXPECT_EQ(Read4X(h, 5, 3, back), 3) << LinkErrorText(h);
    EXPECT_EQ(back[1], 0x0010);
    EXPECT_EQ(back[2], 0xFFFF);
    for (int priority : {0, 1}) {
        SetLinkOptions(h, 0, priority);
        // Cleared so that a read that fills nothing cannot pass on the value left by an earlier
        // one.
        back[0] = 0;
        EXPECT_EQ(Read4X(h, 5, 1, back), 1) << priority << LinkErrorText(h);
        EXPECT_EQ(back[0], 0x1234) << priority;
    }
    SetLinkOptions(h, 0, 0);
    uint16_t record[2] = {7, 8};
    EXPECT_GT(Write6X(h, 3, 10, 2, record), 0) << LinkErrorText(h);
    EXPECT_EQ(Read6X(h, 3, 10, 2, back), 2) << LinkErrorText(h);
    EXPECT_EQ(back[1], 8);
    EXPECT_EQ(Read3X(h, 1, 2, back), 2) << LinkErrorText(h);
    // With --size 1000 register 1000 exists and 1001 does not, so the read is refused as a whole
    // and returns 0.
    EXPECT_EQ(Read4X(h, 1000, 2, back), 0);
    EXPECT_STREQ(LinkErrorText(h), "(3) Illegal Address");
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

// The check mode is the controller's setting: a CRC controller takes CRC frames only.
TEST(LinkLibraryEndToEnd, SymaxCrcModePlainAndPriority) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--symax", "pty", "--symax-crc"}));
    Route route;
    route.count = 1;
    route.drops[0] = 1;
    LinkHandle* h = OpenSymax(sim.line.c_str(), 0, &route);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 200);
    uint16_t w = 0x0110, r = 0;          // a data DLE inside the CRC-checked body
    EXPECT_EQ(Write4X(h, 9, 1, &w), 0);  // block check: refused by the controller
    // The second argument switches the open handle to CRC, and the write that was refused then
    // succeeds without opening the link again.
    SetLinkOptions(h, 1, 0);
    EXPECT_EQ(Write4X(h, 9, 1, &w), 1) << LinkErrorText(h);
    for (int priority : {0, 1}) {
        SetLinkOptions(h, 1, priority);
        r = 0;
        EXPECT_EQ(Read4X(h, 9, 1, &r), 1) << priority << LinkErrorText(h);
        EXPECT_EQ(r, w) << priority;
    }
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

// Each call must succeed although frames are refused, damaged or left unacknowledged, so the
// recovery has to happen inside the library call. Eight requests per simulator let a fault that
// counts to two or three strike more than once.
TEST(LinkLibraryEndToEnd, SymaxLinkRecoversFromEachFault) {
    for (std::vector<std::string> fault : {std::vector<std::string>{"--nak-every", "2"},
                                           {"--syn-every", "2"},
                                           {"--garble-every", "2"},
                                           {"--corrupt-every", "3"},
                                           {"--no-ack"}}) {
        Devsim sim;
        std::vector<std::string> args = {"--symax", "pty"};
        args.insert(args.end(), fault.begin(), fault.end());
        ASSERT_TRUE(sim.Start(args));
        Route route;
        route.count = 1;
        route.drops[0] = 1;
        LinkHandle* h = OpenSymax(sim.line.c_str(), 0, &route);
        ASSERT_NE(h, nullptr) << sim.line;
        SetReplyTimeout(h, 200);
        for (uint16_t i = 1; i <= 4; ++i) {
            // Each register gets its own value, 101 to 104, so a reply to a read of an earlier
            // register cannot pass for this one.
            uint16_t w = static_cast<uint16_t>(100 + i), r = 0;
            EXPECT_EQ(Write4X(h, i, 1, &w), 1) << fault[0] << " " << i << LinkErrorText(h);
            EXPECT_EQ(Read4X(h, i, 1, &r), 1) << fault[0] << " " << i << LinkErrorText(h);
            EXPECT_EQ(r, w) << fault[0] << " " << i;
        }
        CloseLink(h);
        EXPECT_EQ(sim.Stop(), 0);
    }
}

TEST(LinkLibraryEndToEnd, GatewayReadsAndWrites) {
    Devsim sim;
    ASSERT_TRUE(sim.Start({"--gateway", "pty", "--drop", "7"}));
    Route route;
    route.count = 2;
    route.drops[0] = 5;
    // The last drop of the route is the one the simulator plays, so it must match --drop; 5 is a
    // drop on the way.
    route.drops[1] = 7;
    LinkHandle* h = OpenGateway(sim.line.c_str(), &route);
    ASSERT_NE(h, nullptr) << sim.line;
    SetReplyTimeout(h, 200);
    uint16_t words[3] = {100, 200, 65535};
    EXPECT_EQ(Write4X(h, 8190, 3, words), 3) << LinkErrorText(h);
    uint16_t back[3] = {};
    EXPECT_EQ(Read4X(h, 8190, 3, back), 3) << LinkErrorText(h);
    EXPECT_EQ(back[2], 65535);
    // Registers 8190 to 8192 were accepted above; a fourth would be 8193, and the whole read is
    // refused with a text of its own.
    EXPECT_EQ(Read4X(h, 8190, 4, back), 0);
    EXPECT_STREQ(LinkErrorText(h), "Gateway can't read status portion");
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
