// The link library and KESTRL against the simulator's faults over TCP and RTU over TCP: every
// request ends with the right text, the next one succeeds, and no unconfirmed write is reported
// as done.
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <sstream>

#include "devsim_process.h"
#include "fieldbus/link.h"

using namespace fieldbus;
using testsupport::DevsimProcess;

namespace {

// One way to reach the simulator: listener starts its side and rtu picks the library's opener, so
// the two must name the same framing.
struct Framing {
    const char* name;
    const char* listener;
    bool rtu;
};

// Test names carry the case's name, not its bytes.
void PrintTo(const Framing& c, std::ostream* os) {
    *os << c.name;
}

// Open must come first in a test: it starts the simulator with the fault flags, then opens h_ on
// the port it reports. TearDown closes the link before it stops the simulator and skips a null h_,
// which is what an Open that failed early leaves.
class TcpFaults : public ::testing::TestWithParam<Framing> {
  protected:
    // Starts devsim with the fault flags and opens the library on it.
    void Open(std::vector<std::string> faults, int timeout = 30) {
        std::vector<std::string> args = {GetParam().listener, "0"};
        args.insert(args.end(), faults.begin(), faults.end());
        ASSERT_TRUE(sim_.Start(args)) << sim_.line;
        ASSERT_GT(sim_.port, 0) << sim_.line;
        h_ = GetParam().rtu ? OpenModbusRTUTCP("127.0.0.1", sim_.port, 1)
                            : OpenModbusTCP("127.0.0.1", sim_.port, 1);
        ASSERT_NE(h_, nullptr);
        SetReplyTimeout(h_, timeout);
    }
    void TearDown() override {
        if (h_) CloseLink(h_);
        sim_.Stop();
    }
    int ReadOne(uint16_t* w) { return Read4X(h_, 100, 1, w); }
    DevsimProcess sim_;
    LinkHandle* h_ = nullptr;
};

// The timeout is not in the delay's unit: a delay of 400 outlasts a timeout of 10 but fits in one
// of 200. A change to any of the numbers must keep the delay between the two.
TEST_P(TcpFaults, ReplyLaterThanTheTimeout) {
    Open({"--delay", "400"}, 10);
    uint16_t w[1];
    EXPECT_EQ(ReadOne(w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Reply timeout");
    SetReplyTimeout(h_, 200);
    EXPECT_EQ(ReadOne(w), 1) << LinkErrorText(h_);
}

// The fault counts replies, so the first request is answered, the second is lost and the third is
// answered again on the same handle.
TEST_P(TcpFaults, DroppedReply) {
    Open({"--drop-every", "2"});
    uint16_t w[1];
    EXPECT_EQ(ReadOne(w), 1);
    EXPECT_EQ(ReadOne(w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Reply timeout");
    EXPECT_EQ(ReadOne(w), 1) << LinkErrorText(h_);
}

// With every reply dropped, the library cannot know whether the write took effect, so it must
// return 0.
TEST_P(TcpFaults, DroppedWriteReplyIsNotReportedAsDone) {
    Open({"--drop-every", "1"});
    uint16_t v[1] = {5};
    EXPECT_EQ(Write4X(h_, 100, 1, v), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Reply timeout");
}

TEST_P(TcpFaults, ExceptionReplies) {
    Open({"--exception", "100-109=6"});
    uint16_t w[2] = {1, 2};
    EXPECT_EQ(ReadOne(w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "SLAVE DEVICE BUSY");
    // The write covers registers 99 and 100; one register inside 100-109 is enough for the
    // exception, while 110, just past the range, is served.
    EXPECT_EQ(Write4XMulti(h_, 99, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "SLAVE DEVICE BUSY");
    EXPECT_EQ(Read4X(h_, 110, 1, w), 1) << LinkErrorText(h_);
}

TEST_P(TcpFaults, ConnectionClosedByThePeerIsReopened) {
    Open({"--close-after", "2"});
    uint16_t w[1];
    EXPECT_EQ(ReadOne(w), 1);
    EXPECT_EQ(ReadOne(w), 1);
    // The closed circuit shows as a timeout (end of stream) or a reset, and within two more
    // requests the link runs on a new connection.
    int failures = 0;
    // The cap is one more than the two failures allowed below, so a link that does not recover
    // fails the check instead of looping forever.
    while (ReadOne(w) == 0 && failures < 3) {
        std::string text = LinkErrorText(h_);
        EXPECT_TRUE(text == "Reply timeout" || text == "Recv Circuit reset by peer" ||
                    text == "Send Circuit reset by peer")
            << text;
        ++failures;
    }
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 2);
}

INSTANTIATE_TEST_SUITE_P(Framings, TcpFaults,
                         ::testing::Values(Framing{"mbap", "--tcp", false},
                                           Framing{"rtu", "--rtu-tcp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stands apart from the shared fixture because a Modbus TCP frame carries no CRC and could not
// fail in this way.
TEST(RtuOverTcpFaults, CorruptedByteFailsTheCrc) {
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--rtu-tcp", "0", "--corrupt-every", "2"}));
    LinkHandle* h = OpenModbusRTUTCP("127.0.0.1", sim.port, 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 30);
    uint16_t w[1];
    EXPECT_EQ(Read4X(h, 1, 1, w), 1) << LinkErrorText(h);
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h), "Reply CRC error");
    EXPECT_EQ(Read4X(h, 1, 1, w), 1) << LinkErrorText(h);
    CloseLink(h);
    sim.Stop();
}

TEST(KestrlFaults, ForcedWriteThatTheDeviceRefusedExitsWithOneAndChangesNothing) {
    std::string dump = ::testing::TempDir() + "fault_matrix_kestrl_dump.txt";
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--exception", "200=4", "--dump", dump}));
    std::string address = "127.0.0.1:" + std::to_string(sim.port);
    auto kestrl = testsupport::BuiltProgram("kestrl/kestrl");
    EXPECT_EQ(testsupport::RunProgram({kestrl, address, "1", "-F200=77"}, 20000).status, 1);
    EXPECT_EQ(testsupport::RunProgram({kestrl, address, "1", "-F201=78"}, 20000).status, 0);
    EXPECT_EQ(sim.Stop(), 0);
    std::ifstream in(dump);
    std::stringstream text;
    text << in.rdbuf();
    // Searching with the equals sign finds register 200 at any value but not a longer number such
    // as 2001. Finding 201 next shows that the dump does hold written registers, so the absence of
    // 200 means something.
    EXPECT_EQ(text.str().find("4x:200="), std::string::npos);
    EXPECT_NE(text.str().find("4x:201=78"), std::string::npos);
}

}  // namespace
