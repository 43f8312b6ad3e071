// KESTRL's forced write over Sy/Max and through the Gateway, against the simulator on a pty
// reached as "COM5:".
#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <sstream>

#include "devsim_process.h"

using testsupport::DevsimProcess;

namespace {

// One row of the table: how the simulator is started, what KESTRL is told, and what both must show
// afterwards.
struct ForceCase {
    // Becomes the test's name suffix and part of the dump file's name, so it must be unique and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> devsim;  // the listener and its options
    std::vector<std::string> kestrl;  // after the address
    // KESTRL's exit status; the simulator must end with 0 in every case.
    int status;
    std::string dumpLine;  // expected in the simulator's memory; empty: nothing written
};

// Test names carry the case's name, not its bytes.
void PrintTo(const ForceCase& c, std::ostream* os) {
    *os << c.name;
}

class KestrlSerialForce : public ::testing::TestWithParam<ForceCase> {};

TEST_P(KestrlSerialForce, ExitStatusTellsWhatTheDeviceHolds) {
    const ForceCase& c = GetParam();
    std::string dump = ::testing::TempDir() + "kestrl_symax_" + c.name + ".txt";
    // A dump left by an earlier run could otherwise satisfy the check below.
    std::remove(dump.c_str());
    std::vector<std::string> args = c.devsim;
    args.insert(args.end(), {"--dump", dump});
    DevsimProcess sim;
    ASSERT_TRUE(sim.Start(args));
    std::vector<std::string> cmd = {testsupport::BuiltProgram("kestrl/kestrl"), "COM5:9600,E,8,1"};
    cmd.insert(cmd.end(), c.kestrl.begin(), c.kestrl.end());
    // COM5 can be set only now, because the pty's path is known once the simulator has started.
    auto r = testsupport::RunProgram(cmd, 30000, {"COM5=" + sim.line});
    EXPECT_EQ(r.status, c.status) << r.out;
    // The simulator is stopped before its dump is read, so the file is no longer being written.
    EXPECT_EQ(sim.Stop(), 0);
    std::ifstream in(dump);
    std::stringstream text;
    text << in.rdbuf();
    if (!c.dumpLine.empty()) {
        // The newline makes the whole value count: "4x:100=7" does not match a line "4x:100=77".
        EXPECT_NE(text.str().find(c.dumpLine + "\n"), std::string::npos) << text.str();
    } else {
        // The search stops at the equals sign, so register 100 with any value fails the case.
        EXPECT_EQ(text.str().find("4x:100="), std::string::npos) << text.str();
    }
}

// The last drop of the route has to be the simulator's --drop: "5", "3" reaches drop 3, while
// route 1 to drop 2 ends with status 1. The dump is decimal, so x1010 is expected as 4096 + 16 =
// 4112.
INSTANTIATE_TEST_SUITE_P(
    Links, KestrlSerialForce,
    ::testing::Values(
        ForceCase{"plain", {"--symax", "pty"}, {"1", "-F100=7"}, 0, "4x:100=7"},
        ForceCase{"priority", {"--symax", "pty"}, {"1", "-P", "-F100=x1010"}, 0, "4x:100=4112"},
        ForceCase{"net_to_net",
                  {"--symax", "pty", "--drop", "3"},
                  {"5", "3", "-N", "-F100=9"},
                  0,
                  "4x:100=9"},
        ForceCase{
            "crc", {"--symax", "pty", "--symax-crc"}, {"1", "-C", "-F100=11"}, 0, "4x:100=11"},
        ForceCase{"crc_priority",
                  {"--symax", "pty", "--symax-crc"},
                  {"1", "-C", "-P", "-F100=12"},
                  0,
                  "4x:100=12"},
        ForceCase{"block_check_to_crc",
                  {"--symax", "pty", "--symax-crc"},
                  {"1", "--timeout=50", "-F100=13"},
                  1,
                  ""},
        ForceCase{"wrong_drop", {"--symax", "pty", "--drop", "2"}, {"1", "-F100=14"}, 1, ""},
        ForceCase{
            "device_error", {"--symax", "pty", "--exception", "100=7"}, {"1", "-F100=15"}, 1, ""},
        ForceCase{"beyond_sy_max_registers", {"--symax", "pty"}, {"1", "-F16385=1"}, 1, ""},
        ForceCase{"gateway",
                  {"--gateway", "pty", "--drop", "7"},
                  {"7", "-G", "-F100=65535"},
                  0,
                  "4x:100=65535"},
        ForceCase{"gateway_status_portion",
                  {"--gateway", "pty", "--drop", "7"},
                  {"7", "-G", "-F8193=1"},
                  1,
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
