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

namespace {

// -F with --float and --int32 against devsim, read back word by word with pymodbus.
class KestrlWideForce : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::HaveProgram(testsupport::PeerPython())) GTEST_SKIP();
        // Register 201 refuses every request: a write of 200 and 201 in one request fails whole.
        ASSERT_TRUE(sim_.Start({"--tcp", "0", "--exception", "201=2"}));
        ASSERT_GT(sim_.port, 0) << sim_.line;
        address_ = "127.0.0.1:" + std::to_string(sim_.port);
    }
    void TearDown() override { sim_.Stop(); }

    std::vector<uint16_t> ReadBack(unsigned first, unsigned count) {
        RunResult r = RunProgram(
            {testsupport::PeerPython(), testsupport::SourcePath("tests/kestrl/read_holding.py"),
             "127.0.0.1", std::to_string(sim_.port), std::to_string(first), std::to_string(count)},
            30000);
        EXPECT_EQ(r.status, 0) << r.out;
        std::vector<uint16_t> words;
        if (r.out.rfind("words=", 0) != 0) return words;
        std::string list = r.out.substr(6);
        for (size_t at = 0; at < list.size();) {
            size_t end = list.find_first_of(",\n", at);
            words.push_back(static_cast<uint16_t>(std::stoul(list.substr(at, end - at))));
            at = end == std::string::npos ? list.size() : end + 1;
        }
        return words;
    }

    testsupport::DevsimProcess sim_;
    std::string address_;
};

TEST_F(KestrlWideForce, EachOrderPutsTheWordsWhereItsNameSays) {
    // 3.1415927 as a float is 0x40490FDB; -123456789 is 0xF8A432EB. A register left between
    // the values shows that nothing else was written.
    struct Case {
        std::string order;
        std::string form;
        std::string value;
        uint16_t first, second;
    } cases[] = {
        {"ABCD", "--float", "3.1415927", 0x4049, 0x0FDB},
        {"CDAB", "--float", "3.1415927", 0x0FDB, 0x4049},
        {"BADC", "--float", "3.1415927", 0x4940, 0xDB0F},
        {"DCBA", "--float", "3.1415927", 0xDB0F, 0x4940},
        {"ABCD", "--int32", "-123456789", 0xF8A4, 0x32EB},
        {"CDAB", "--int32", "-123456789", 0x32EB, 0xF8A4},
        {"BADC", "--int32", "-123456789", 0xA4F8, 0xEB32},
        {"DCBA", "--int32", "-123456789", 0xEB32, 0xA4F8},
    };
    std::vector<uint16_t> expected;
    unsigned reg = 100;
    for (const Case& c : cases) {
        RunResult r = Kestrl({address_, "1", "-F" + std::to_string(reg) + "=" + c.value, c.form,
                              "--order=" + c.order});
        EXPECT_EQ(r.status, 0) << c.form << " " << c.order << "\n" << r.out;
        EXPECT_EQ(r.out, kBanner);
        expected.insert(expected.end(), {c.first, c.second, 0});
        reg += 3;
    }
    // Without --order the words go most significant first.
    EXPECT_EQ(Kestrl({address_, "1", "--int32", "-F124=x89ABCDEF"}).status, 0);
    expected.insert(expected.end(), {0x89AB, 0xCDEF, 0});
    EXPECT_EQ(ReadBack(100, static_cast<unsigned>(expected.size())), expected);
}

// The value goes out as one request even with -W: with register 201 refusing, 200 keeps its
// value (two single writes would have set it).
TEST_F(KestrlWideForce, TheTwoRegistersGoInOneRequest) {
    EXPECT_EQ(Kestrl({address_, "1", "-W", "--float", "-F200=1.5"}).status, 1);
    EXPECT_EQ(Kestrl({address_, "1", "-W", "-F200=7"}).status, 0);
    EXPECT_EQ(ReadBack(200, 1), std::vector<uint16_t>{7});
    EXPECT_EQ(Kestrl({address_, "1", "-W", "--int32", "-F200=1"}).status, 1);
    EXPECT_EQ(ReadBack(200, 1), std::vector<uint16_t>{7});
}

// A value that does not fit ends the run before the connection opens: nothing reaches devsim.
TEST_F(KestrlWideForce, ValuesThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"--float", "-F300=3.4028236e38"}},
        {{"--float", "-F300=1e-46"}},
        {{"--float", "-F300=1.5.1"}},
        {{"--int32", "-F300=4294967296"}},
        {{"--int32", "-F300=-2147483649"}},
        {{"--int32", "-F300=x123456789"}},
        {{"--int32", "-F65535=1"}},
        {{"--float", "--int32", "-F300=1"}},
        {{"--order=ABDC", "--int32", "-F300=1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {address_, "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Kestrl(args);
        EXPECT_EQ(r.status, 1) << c.args.back();
    }
    EXPECT_EQ(ReadBack(300, 2), (std::vector<uint16_t>{0, 0}));
    // The last good values of each form are written.
    EXPECT_EQ(Kestrl({address_, "1", "--float", "-F300=3.4028235e38"}).status, 0);
    EXPECT_EQ(Kestrl({address_, "1", "--int32", "-F302=4294967295"}).status, 0);
    EXPECT_EQ(Kestrl({address_, "1", "--int32", "-F304=-2147483648"}).status, 0);
    EXPECT_EQ(ReadBack(300, 7),
              (std::vector<uint16_t>{0x7F7F, 0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x0000, 0}));
}

}  // namespace
