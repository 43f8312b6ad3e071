// The library against the team's simulator over every Modbus transport: the file-record
// functions (20 and 21) that the independent servers do not offer, and the input-register
// writes that travel as records of file 3.
#include <gtest/gtest.h>

#include <string>

#include "devsim_process.h"
#include "fieldbus/link.h"

using namespace fieldbus;

namespace {

class DevsimFileRecords : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const std::string listener = GetParam();
        const bool serial = listener == "--rtu" || listener == "--ascii";
        ASSERT_TRUE(sim_.Start({listener, serial ? "pty" : "0", "--unit", "17"}));
        if (serial) {
            ASSERT_EQ(sim_.line.rfind("/dev/", 0), 0u) << sim_.line;
            h_ = listener == "--rtu" ? OpenModbusRTU(sim_.line.c_str(), 17)
                                     : OpenModbusAscii(sim_.line.c_str(), 17);
        } else {
            ASSERT_GT(sim_.port, 0) << sim_.line;
            const unsigned port = static_cast<unsigned>(sim_.port);
            h_ = listener == "--tcp" ? OpenModbusTCP("127.0.0.1", port, 17)
                                     : OpenModbusRTUTCP("127.0.0.1", port, 17);
        }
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

// Success is any nonzero count. Each write is read back through another function (input registers
// by function 4) or at its neighbours, so a record number sent one off cannot pass unseen.
TEST_P(DevsimFileRecords, WritesLandOnTheRegisterNamed) {
    uint16_t out[10], in[12] = {};
    for (int i = 0; i < 10; ++i)
        out[i] = static_cast<uint16_t>(0x1100 + i);
    ASSERT_GT(Write6X(h_, 3, 1, 10, out), 0) << LinkErrorText(h_);
    ASSERT_GT(Read6X(h_, 3, 0, 12, in), 0) << LinkErrorText(h_);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(std::vector<uint16_t>(in + 1, in + 11), std::vector<uint16_t>(out, out + 10));
    EXPECT_EQ(in[11], 0);

    uint16_t inputs[2] = {0xBEEF, 42};
    ASSERT_GT(Write3X(h_, 5, 2, inputs), 0) << LinkErrorText(h_);
    ASSERT_GT(Read3X(h_, 4, 4, in), 0) << LinkErrorText(h_);
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(in[1], 0xBEEF);
    EXPECT_EQ(in[2], 42);
    EXPECT_EQ(in[3], 0);

    ASSERT_GT(Read4X(h_, 8188, 1, in), 0) << LinkErrorText(h_);
    EXPECT_EQ(in[0], 0x9990);  // the simulated module's model code
}

INSTANTIATE_TEST_SUITE_P(Transports, DevsimFileRecords,
                         ::testing::Values("--rtu", "--ascii", "--tcp", "--rtu-tcp"),
                         [](const auto& info) {
                             std::string name = info.param + 2;
                             return name == "rtu-tcp" ? std::string("rtu_tcp") : name;
                         });
