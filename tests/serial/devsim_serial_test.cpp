// The library against the team's simulator on the pty it creates: the file-record functions
// (20 and 21) that the independent server does not offer, over RTU and ASCII.
#include <gtest/gtest.h>

#include "devsim_process.h"
#include "fieldbus/link.h"
#include "platform/serial_port.h"

using namespace fieldbus;

namespace {

class DevsimSerial : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start({GetParam(), "pty", "--unit", "17"}));
        ASSERT_EQ(sim_.line.rfind("/dev/", 0), 0u) << sim_.line;
        bool rtu = std::string(GetParam()) == "--rtu";
        h_ = rtu ? OpenModbusRTU(sim_.line.c_str(), 17) : OpenModbusAscii(sim_.line.c_str(), 17);
        ASSERT_NE(h_, nullptr);
        SetReplyTimeout(h_, 300);
    }
    void TearDown() override {
        if (h_) CloseLink(h_);
        EXPECT_EQ(sim_.Stop(), 0);
    }

    testsupport::DevsimProcess sim_;
    LinkHandle* h_ = nullptr;
};

}  // namespace

TEST_P(DevsimSerial, FileAndInputRegisterWrites) {
    uint16_t out[10], in[10] = {};
    for (int i = 0; i < 10; ++i)
        out[i] = static_cast<uint16_t>(0x1100 + i);
    ASSERT_EQ(Write6X(h_, 3, 0, 10, out), 10) << LinkErrorText(h_);
    ASSERT_EQ(Read6X(h_, 3, 0, 10, in), 10) << LinkErrorText(h_);
    EXPECT_EQ(std::vector<uint16_t>(in, in + 10), std::vector<uint16_t>(out, out + 10));

    uint16_t inputs[2] = {0xBEEF, 42};
    ASSERT_EQ(Write3X(h_, 5, 2, inputs), 2) << LinkErrorText(h_);
    ASSERT_EQ(Read3X(h_, 5, 2, in), 2) << LinkErrorText(h_);
    EXPECT_EQ(in[0], 0xBEEF);
    EXPECT_EQ(in[1], 42);

    ASSERT_EQ(Read4X(h_, 8188, 1, in), 1) << LinkErrorText(h_);
    EXPECT_EQ(in[0], 0x9990);  // the simulated module's model code
}

INSTANTIATE_TEST_SUITE_P(Framers, DevsimSerial, ::testing::Values("--rtu", "--ascii"));

namespace {

// Stray bytes without a CR sitting in the Gateway's input line do not spoil the next command:
// each run starts the Gateway on a clean line.
TEST(DevsimGateway, StrayBytesOnItsLineDoNotSpoilTheNextCommand) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--gateway", "pty", "--drop", "7"}));
    int err = 0;
    const int fd = platform::SerialOpen(sim.line, platform::SerialLine{}, &err);
    ASSERT_GE(fd, 0) << err;
    EXPECT_EQ(platform::SerialWrite(fd, "abc", 3, &err), 3);
    platform::SerialClose(fd);
    Route route;
    route.count = 1;
    route.drops[0] = 7;
    LinkHandle* h = OpenGateway(sim.line.c_str(), &route);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 100);
    uint16_t v[1] = {44};
    EXPECT_EQ(Write4X(h, 100, 1, v), 1) << LinkErrorText(h);
    uint16_t w = 0;
    EXPECT_EQ(Read4X(h, 100, 1, &w), 1) << LinkErrorText(h);
    EXPECT_EQ(w, 44);
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
