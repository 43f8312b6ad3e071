// KESTRL run as a process: messages, exit statuses and the forced write against a real server.
#include <gtest/gtest.h>

#include "devsim_process.h"
#include "fieldbus/link.h"
#include "peer_process.h"
#include "version_check.h"

using testsupport::RunProgram;
using testsupport::RunResult;

namespace {

const char kBanner[] =
    "Tessaly Sy/Max Register Editor KESTRL 31Oct2011\nType KESTRL -? for more information.\n";

RunResult Kestrl(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), testsupport::BuiltProgram("kestrl/kestrl"));
    return RunProgram(args, 30000, env);
}

TEST(KestrlProcess, StartUpFailuresPrintTheirMessageAndExitWithOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-Q"}, "Unrecognized switch: \"-Q\"\n"},
        {{"-F100"}, "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n"},
        {{"10.0.0.5", "1;2"}, "Illegal character ';' in route field \"1;2\"\n"},
        {{"plainname"}, "Illegal Port or Base Address \"PLAINNAME\"\n"},
        {{"SA85"}, "Can't access SA85.\n"},
        {{"sa85:1"}, "Can't access SA85.\n"},
        {{"D000"}, "Can't OpenSylink(D000).\n"},
        {{"cb00.example"}, "Can't OpenSylink(CB00.EXAMPLE).\n"},
        {{"SFI"}, "Can't access SFI610.\n"},
        {{"10.0.0.5", "1", "2"}, "Modbus TCP route can only have one drop.\n"},
        {{"COM1:", "-B"},
         "Use MODE to set port parameters before running KESTRL.\n"
         "Modbus route must have exactly one drop.\n"},
        {{"127.0.0.1:1", "-F1=1"}, "Can't open TCP connection to 127.0.0.1:1\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Kestrl(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, kBanner + c.message) << c.args[0];
    }
}

TEST(KestrlProcess, EmptyPromptLineIsTheSfi610Adapter) {
    RunResult r = Kestrl({});  // standard input is empty
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kBanner) + "Port, IP, or Base Address? Can't access SFI610.\n");
}

TEST(KestrlProcess, HelpTexts) {
    RunResult shortHelp = Kestrl({"-?"});
    EXPECT_EQ(shortHelp.status, 1);
    ASSERT_EQ(shortHelp.out.rfind(kBanner, 0), 0u);
    EXPECT_NE(
        shortHelp.out.find("\nUsage is:\n  KESTRL COMn: [route] [switches] for COM: access.\n"),
        std::string::npos);
    EXPECT_NE(shortHelp.out.find("--LongHelp  Extended options \nDuring session:\n"),
              std::string::npos);
    EXPECT_EQ(shortHelp.out.find("-E          Modbus RTU"), std::string::npos);
    const std::string tail = "F10 to acknowledge error.  Escape to exit.";
    EXPECT_EQ(shortHelp.out.substr(shortHelp.out.size() - tail.size()), tail);
    RunResult longHelp = Kestrl({"--longhelp"});
    EXPECT_NE(longHelp.out.find("-B          Modbus RTU mode.\n-E          Modbus RTU over TCP/IP "
                                "mode (Wirelay) Default Port 7801.\n"),
              std::string::npos);
    EXPECT_NE(longHelp.out.find("--timeout=x   Set reply timeout"), std::string::npos);
}

// One more long option, spelled in any case like the others; the banner comes first as always.
TEST(KestrlProcess, VersionAnswersAfterTheBannerAndExitsWithZero) {
    const std::string kestrl = testsupport::BuiltProgram("kestrl/kestrl");
    testsupport::ExpectVersionAnswer(kestrl, "kestrl", kBanner);
    RunResult upper = Kestrl({"--VERSION"});
    EXPECT_EQ(upper.status, 0);
    EXPECT_EQ(upper.out, Kestrl({"--version"}).out);
}

// A serial device that the user may not open (a pseudo-terminal of root's, opened as nobody):
// after the open failure KESTRL names the cause and the group to join.
TEST(KestrlProcess, PortWithoutPermissionNamesTheGroupToJoin) {
    const std::string kestrl = testsupport::BuiltProgram("kestrl/kestrl");
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), kestrl);
        args.insert(args.begin(), asNobody.begin(), asNobody.end());
        return RunProgram(args, 30000);
    };
    if (!testsupport::HaveProgram("setpriv") || run({"-?"}).out.rfind(kBanner, 0) != 0)
        GTEST_SKIP() << "needs root, setpriv and a build that nobody may run";
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--rtu", "pty"}));
    const std::string pty = sim.line;
    // The group that owns pseudo-terminals differs between systems (tty, or root in a container).
    std::string group = RunProgram({"stat", "-c", "%G", pty}, 10000).out;
    group = group.substr(0, group.find('\n'));
    RunResult r = run({pty, "1", "-B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner +
                         std::string("Use MODE to set port parameters before running KESTRL.\n") +
                         "Can't OpenModbusRTU(" + pty + ").\nNo permission for " + pty +
                         ": join group " + group + ", then log in again\n");
    // The same port for its owner: no advice.
    RunResult owner = Kestrl({pty, "1", "-B", "-F1=1", "--timeout=50"});
    EXPECT_EQ(owner.out.find("No permission"), std::string::npos) << owner.out;
}

class KestrlAgainstServer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::HaveProgram(testsupport::PeerPython())) GTEST_SKIP();
        port_ = testsupport::FreeTcpPort();
        ASSERT_TRUE(server_.Start({testsupport::PeerPython(),
                                   testsupport::SourcePath("tests/peers/pymodbus_server.py"),
                                   "--tcp", std::to_string(port_)}));
        ASSERT_TRUE(server_.WaitForLine("ready", 10000));
        ASSERT_TRUE(testsupport::WaitTcpPort(port_, 5000));
        address_ = "127.0.0.1:" + std::to_string(port_);
    }
    uint16_t ReadHolding(unsigned reg) {
        fieldbus::LinkHandle* h = fieldbus::OpenModbusTCP("127.0.0.1", port_, 1);
        uint16_t w = 0;
        EXPECT_EQ(fieldbus::Read4X(h, reg, 1, &w), 1);
        fieldbus::CloseLink(h);
        return w;
    }
    testsupport::PeerProcess server_;
    int port_ = 0;
    std::string address_;
};

TEST_F(KestrlAgainstServer, ForcedWritesReportTheOutcomeInTheExitStatus) {
    RunResult dec = Kestrl({address_, "1", "-F100=3"});
    EXPECT_EQ(dec.status, 0) << dec.out;
    EXPECT_EQ(dec.out, kBanner);  // nothing is printed about the result
    EXPECT_EQ(ReadHolding(100), 3);
    EXPECT_EQ(Kestrl({address_, "1", "-F101=x1A2b"}).status, 0);
    EXPECT_EQ(ReadHolding(101), 0x1A2B);
    // A value beyond 16 bits is refused, not cut to another one.
    const uint16_t before = ReadHolding(102);
    EXPECT_EQ(Kestrl({address_, "-W", "-F102=70000"}).status, 1);
    EXPECT_EQ(ReadHolding(102), before);
    // Beyond the server's memory: an exception reply, so the write failed.
    EXPECT_EQ(Kestrl({address_, "1", "-F60000=1"}).status, 1);
    // Beyond any Modbus address: refused before anything is sent.
    EXPECT_EQ(Kestrl({address_, "1", "-F70000=1"}).status, 1);
}

// Without a terminal the viewer cannot open: KESTRL says so and ends like any interactive run.
TEST_F(KestrlAgainstServer, InteractiveRunNeedsATerminal) {
    RunResult r = Kestrl({address_, "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kBanner) + "KESTRL needs a terminal for the register viewer.\n");
}

TEST_F(KestrlAgainstServer, IllegalStartRegisterAfterTheOpen) {
    RunResult r = Kestrl({address_, "-R0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kBanner) + "Illegal start register 0\n");
    r = Kestrl({address_, "-R65536"});
    EXPECT_EQ(r.out, std::string(kBanner) + "Illegal start register 65536\n");
}

// A forced write that failed says why on standard error; standard output stays as it was.
TEST_F(KestrlAgainstServer, FailedForcedWriteNamesTheErrorOnStandardError) {
    const std::string command = testsupport::BuiltProgram("kestrl/kestrl") + " " + address_ +
                                " 1 -F60000=1 2>&1 >/dev/null";
    RunResult r = RunProgram({"sh", "-c", command}, 30000);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ILLEGAL DATA ADDRESS\n");
}

}  // namespace
