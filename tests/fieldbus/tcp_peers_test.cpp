// The link library against independent Modbus servers: pymodbus (TCP and RTU over TCP) and
// libmodbus, each started on 127.0.0.1 by the test.
#include <gtest/gtest.h>

#include <ostream>

#include "fieldbus/link.h"
#include "peer_process.h"

using namespace fieldbus;
using testsupport::PeerProcess;

namespace {

// Describes what a server was filled with, so a test can compute the expected value: with
// holdingBase 1000, holding register 10 reads 1010.
struct PeerCase {
    const char* name;
    bool rtuOverTcp;
    uint16_t holdingBase;  // holding register n holds base + n
    uint16_t inputBase;
    unsigned bitEvery;  // coil and input n are on when n % bitEvery == (bitEvery == 2 ? 1 : 0)
};

// Test names carry the case's name, not its bytes.
void PrintTo(const PeerCase& c, std::ostream* os) {
    *os << c.name;
}

class TcpPeers : public ::testing::TestWithParam<PeerCase> {
  protected:
    // Order matters: the server must report ready and its port must accept before the link is
    // opened, because the open is tried only once.
    void SetUp() override {
        const PeerCase& c = GetParam();
        port_ = testsupport::FreeTcpPort();
        std::vector<std::string> argv;
        if (std::string(c.name) == "libmodbus") {
            argv = {testsupport::BuiltProgram("tests/peers/libmodbus_server"),
                    std::to_string(port_)};
        } else {
            // No interpreter means skipped, not failed; h_ is still null then, and TearDown runs
            // all the same.
            if (!testsupport::HaveProgram(testsupport::PeerPython())) GTEST_SKIP();
            argv = {testsupport::PeerPython(),
                    testsupport::SourcePath("tests/peers/pymodbus_server.py"),
                    "--tcp",
                    std::to_string(port_),
                    "--framer",
                    c.rtuOverTcp ? "rtu" : "socket"};
        }
        ASSERT_TRUE(peer_.Start(argv));
        ASSERT_TRUE(peer_.WaitForLine("ready", 10000)) << c.name << " did not start";
        ASSERT_TRUE(testsupport::WaitTcpPort(port_, 5000));
        h_ = c.rtuOverTcp ? OpenModbusRTUTCP("127.0.0.1", port_, 1)
                          : OpenModbusTCP("127.0.0.1", port_, 1);
        ASSERT_NE(h_, nullptr);
        SetReplyTimeout(h_, 200);
    }
    void TearDown() override {
        // Null after a skip or a failed start. The link is closed while its server still runs.
        if (h_) CloseLink(h_);
        peer_.Stop();
    }
    // With bitEvery 2 the odd points are on; with 3 it is the multiples of 3, so point 9 is on in
    // both.
    bool BitOn(unsigned n) const {
        unsigned every = GetParam().bitEvery;
        return n % every == (every == 2 ? 1u : 0u);
    }
    PeerProcess peer_;
    int port_ = 0;
    LinkHandle* h_ = nullptr;
};

TEST_P(TcpPeers, ReadsEveryRegisterKind) {
    const PeerCase& c = GetParam();
    uint16_t w[20] = {};
    ASSERT_EQ(Read4X(h_, 10, 20, w), 1) << LinkErrorText(h_);
    EXPECT_EQ(w[0], c.holdingBase + 10);
    EXPECT_EQ(w[19], c.holdingBase + 29);
    ASSERT_EQ(Read3X(h_, 5, 3, w), 1) << LinkErrorText(h_);
    EXPECT_EQ(w[2], c.inputBase + 7);
    for (auto* read : {Read0X, Read1X}) {
        ASSERT_EQ(read(h_, 1, 20, w), 1) << LinkErrorText(h_);
        // Point 1 is bit 8 of word 0, point 9 bit 0; point 17 is bit 8 of word 1.
        EXPECT_EQ((w[0] >> 8) & 1, BitOn(1));
        EXPECT_EQ((w[0] >> 10) & 1, BitOn(3));
        EXPECT_EQ(w[0] & 1, BitOn(9));
        // Point 18 is the second of word 1, hence bit 9: off with bitEvery 2, on with 3.
        EXPECT_EQ((w[1] >> 9) & 1, BitOn(18));
    }
}

TEST_P(TcpPeers, WritesArriveAndReadBack) {
    uint16_t one[1] = {0x1234};
    ASSERT_EQ(Write4X(h_, 100, 1, one), 1) << LinkErrorText(h_);
    uint16_t block[3] = {7, 8, 9};
    ASSERT_EQ(Write4XMulti(h_, 101, 3, block), 1) << LinkErrorText(h_);
    uint16_t w[4] = {};
    // One read from 100 covers both writes: w[3] is register 103.
    ASSERT_EQ(Read4X(h_, 100, 4, w), 1);
    EXPECT_EQ(w[0], 0x1234);
    EXPECT_EQ(w[3], 9);

    // A single coil write takes the Modbus wire value 0xFF00 for on, while the multiple write
    // below takes one word of 0 or 1 for each point.
    uint16_t coil[1] = {0xFF00};
    ASSERT_EQ(Write0X(h_, 2, 1, coil), 1) << LinkErrorText(h_);
    uint16_t coils[10] = {1, 0, 1, 0, 0, 0, 0, 0, 1, 1};
    ASSERT_EQ(Write0XMulti(h_, 30, 10, coils), 1) << LinkErrorText(h_);
    ASSERT_EQ(Read0X(h_, 30, 10, w), 1);
    // Points 30 and 32 give bits 0 and 2, 0x05; points 38 and 39 give bits 0 and 1, 0x03.
    EXPECT_EQ(w[0], 0x0503);  // points 30..37 high byte, 38..39 low byte
    ASSERT_EQ(Read0X(h_, 2, 1, w), 1);
    EXPECT_EQ(w[0] >> 8, 1);
}

TEST_P(TcpPeers, ExceptionForAnAddressBeyondTheServersMemory) {
    uint16_t w[2];
    EXPECT_EQ(Read4X(h_, 60000, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "ILLEGAL DATA ADDRESS");
    ASSERT_EQ(Read4X(h_, 1, 2, w), 1) << LinkErrorText(h_);  // and the link goes on
}

// The name also picks the program in SetUp, where only "libmodbus" is told apart, and becomes part
// of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, TcpPeers,
                         ::testing::Values(PeerCase{"pymodbus", false, 1000, 2000, 2},
                                           PeerCase{"pymodbus_rtu", true, 1000, 2000, 2},
                                           PeerCase{"libmodbus", false, 3000, 4000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
