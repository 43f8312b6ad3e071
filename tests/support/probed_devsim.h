// The simulator on Modbus TCP with a link of the test's own to it (the probe), so that a test
// reads and sets the device's registers beside the program under test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devsim_process.h"
#include "fieldbus/link.h"

namespace testsupport {

class ProbedDevsim : public DevsimProcess {
  public:
    ~ProbedDevsim() { Stop(); }

    // Starts "devsim --tcp 0" with the extra arguments and opens the probe on unit 1.
    ::testing::AssertionResult Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--tcp", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!DevsimProcess::Start(args)) return ::testing::AssertionFailure() << "devsim: " << line;
        if (port <= 0) return ::testing::AssertionFailure() << "no TCP port in: " << line;
        probe = fieldbus::OpenModbusTCP("127.0.0.1", static_cast<unsigned>(port), 1);
        if (probe == nullptr) return ::testing::AssertionFailure() << "the probe did not open";
        return ::testing::AssertionSuccess();
    }
    // Closes the probe, then stops the simulator (which writes its dump); its exit status.
    int Stop() {
        if (probe != nullptr) fieldbus::CloseLink(probe);
        probe = nullptr;
        return DevsimProcess::Stop();
    }

    // Holding register reg (numbered from 1); a failed read or write fails the test.
    uint16_t Holding(unsigned reg) {
        uint16_t w = 0;
        EXPECT_EQ(fieldbus::Read4X(probe, reg, 1, &w), 1) << fieldbus::LinkErrorText(probe);
        return w;
    }
    bool SetHolding(unsigned reg, uint16_t value) {
        const bool written = fieldbus::Write4X(probe, reg, 1, &value) == 1;
        EXPECT_TRUE(written) << fieldbus::LinkErrorText(probe);
        return written;
    }

    fieldbus::LinkHandle* probe = nullptr;
};

}  // namespace testsupport
