// Modbus RTU and ASCII on a pty against the simulator's faults: each failed request ends with
// its text within the timeout and the next request succeeds.
#include <gtest/gtest.h>

#include <ostream>

#include "devsim_process.h"
#include "fieldbus/link.h"

using namespace fieldbus;
using testsupport::DevsimProcess;

namespace {

struct SerialFault {
    const char* name;
    const char* listener;  // --rtu or --ascii
    std::vector<std::string> faults;
    bool counted;      // the fault meets every Nth reply
    bool write;        // the failing request is a write
    const char* text;  // the failing request's text
};

// Test names carry the case's name, not its bytes.
void PrintTo(const SerialFault& c, std::ostream* os) {
    *os << c.name;
}

class SerialFaults : public ::testing::TestWithParam<SerialFault> {};

TEST_P(SerialFaults, FailedRequestThenRecovery) {
    const SerialFault& c = GetParam();
    std::vector<std::string> args = {c.listener, "pty"};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start(args));
    bool rtu = std::string(c.listener) == "--rtu";
    LinkHandle* h = rtu ? OpenModbusRTU(sim.line.c_str(), 1) : OpenModbusAscii(sim.line.c_str(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 30);
    uint16_t w[1] = {42};
    // With faults that count replies, the first request is answered and the second meets the
    // fault; a delay or an exception range meets the first.
    if (c.counted) {
        ASSERT_EQ(Read4X(h, 101, 1, w), 1) << LinkErrorText(h);
    }
    w[0] = 42;
    int second = c.write ? Write4X(h, 100, 1, w) : Read4X(h, 100, 1, w);
    EXPECT_EQ(second, 0);
    EXPECT_STREQ(LinkErrorText(h), c.text);
    SetReplyTimeout(h, 100);
    EXPECT_GT(Read4X(h, 101, 1, w), 0) << LinkErrorText(h);
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SerialFaults,
                         ::testing::Values(SerialFault{"rtu_drop",
                                                       "--rtu",
                                                       {"--drop-every", "2"},
                                                       true,
                                                       false,
                                                       "No reply to read command"},
                                           SerialFault{"rtu_corrupt",
                                                       "--rtu",
                                                       {"--corrupt-every", "2"},
                                                       true,
                                                       true,
                                                       "No reply to write command"},
                                           SerialFault{"rtu_exception",
                                                       "--rtu",
                                                       {"--exception", "100=6"},
                                                       false,
                                                       true,
                                                       "Write reply was wrong size"},
                                           SerialFault{"ascii_drop",
                                                       "--ascii",
                                                       {"--drop-every", "2"},
                                                       true,
                                                       true,
                                                       "No reply to write command"},
                                           SerialFault{"ascii_corrupt",
                                                       "--ascii",
                                                       {"--corrupt-every", "2"},
                                                       true,
                                                       false,
                                                       "No reply to read command"},
                                           SerialFault{"ascii_delay",
                                                       "--ascii",
                                                       {"--delay", "400"},
                                                       false,
                                                       false,
                                                       "No reply to read command"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
