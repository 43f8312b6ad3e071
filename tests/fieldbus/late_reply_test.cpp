// A device that answers after the reply timeout, over every transport whose frames carry nothing
// that ties a reply to its request: the late reply must never be taken as the next read's.
#include <gtest/gtest.h>

#include <string>

#include "devsim_process.h"
#include "fieldbus/link.h"

using namespace fieldbus;

namespace {

// Long enough that a loaded machine's delays stay well inside the half timeout between the
// device's answer and twice the timeout, after which a serial line waits no longer.
constexpr int kShortTimeoutCs = 40;  // the device answers 1.5 times this late
constexpr const char* kDelayMs = "600";
constexpr int kLongTimeoutCs = 200;  // room for a late reply to pass and the device's delay

class LateReplies : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const std::string listener = GetParam();
        const bool serial = listener != "--rtu-tcp";
        ASSERT_TRUE(
            sim_.Start({listener, serial ? "pty" : "0", "--unit", "1", "--delay", kDelayMs}));
        if (serial) {
            h_ = listener == "--rtu" ? OpenModbusRTU(sim_.line.c_str(), 1)
                                     : OpenModbusAscii(sim_.line.c_str(), 1);
        } else {
            ASSERT_GT(sim_.port, 0) << sim_.line;
            h_ = OpenModbusRTUTCP("127.0.0.1", static_cast<unsigned>(sim_.port), 1);
        }
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override {
        if (h_) CloseLink(h_);
        EXPECT_EQ(sim_.Stop(), 0);
    }

    testsupport::DevsimProcess sim_;
    LinkHandle* h_ = nullptr;
};

uint16_t ValueOf(unsigned reg) {
    return reg == 1 ? 111 : 222;
}

// Reads of registers 1 and 2 look alike on the wire (same unit, function and count), so only
// the link's handling of the time after a timeout can keep them apart.
TEST_P(LateReplies, NoReadReturnsAnotherRegistersValue) {
    SetReplyTimeout(h_, kLongTimeoutCs);
    uint16_t values[2] = {ValueOf(1), ValueOf(2)};
    ASSERT_GT(Write4XMulti(h_, 1, 2, values), 0) << LinkErrorText(h_);

    SetReplyTimeout(h_, kShortTimeoutCs);
    uint16_t got = 0;
    EXPECT_EQ(Read4X(h_, 1, 1, &got), 0) << "the device answers after the timeout";
    for (int i = 0; i < 3; ++i) {
        const unsigned reg = 2 - static_cast<unsigned>(i % 2);
        got = 0;
        if (Read4X(h_, reg, 1, &got) > 0) {
            EXPECT_EQ(got, ValueOf(reg)) << "short read " << i;
        }
    }

    // With room for the device's delay every read gets its own register's value.
    SetReplyTimeout(h_, kLongTimeoutCs);
    for (unsigned reg : {2u, 1u}) {
        got = 0;
        ASSERT_GT(Read4X(h_, reg, 1, &got), 0) << "register " << reg << ": " << LinkErrorText(h_);
        EXPECT_EQ(got, ValueOf(reg)) << "register " << reg;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, LateReplies,
                         ::testing::Values("--rtu-tcp", "--rtu", "--ascii"), [](const auto& info) {
                             std::string name = info.param + 2;
                             return name == "rtu-tcp" ? std::string("rtu_tcp") : name;
                         });

}  // namespace
