// KESTRL's --trace and the simulator's --trace on the same forced write: each side's lines in
// the one format, and the two traces agree on every byte that crossed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devsim_process.h"
#include "peer_process.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::RunResult;

namespace {

const char kBanner[] =
    "Tessaly Sy/Max Register Editor KESTRL 31Oct2011\nType KESTRL -? for more information.\n";

RunResult Kestrl(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::BuiltProgram("kestrl/kestrl"));
    return RunProgram(args, 30000);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

// One trace line taken apart: its direction, bytes and summary (the round trip cut off, which
// varies), after checking the time of day's form.
struct Parsed {
    std::string direction, bytes, summary;
};

Parsed Parse(const std::string& line) {
    static const std::regex kLine(
        R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{6} ([<>!]) ((?:[0-9A-F]{2} )*[0-9A-F]{2}) \| (.*?)(, [0-9]+\.[0-9]{3} ms)?(, fault: .*)?$)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
    if (m.empty()) return {};
    return {m[2], m[3], m[4].str() + m[6].str()};
}

// A folder of its own for the trace files of one test.
class TraceFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kestrl_traceXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    // Lines of the simulator's trace once it holds `count` of them (it writes them as it
    // serves; a bounded wait, not a timing).
    std::vector<std::string> SimulatorLines(size_t count) {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines = ReadLines(Path("devsim.trace"));
            if (lines.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }
    // KESTRL's sent and received lines against the simulator's received and sent ones.
    void ExpectTracesAgree(const std::vector<std::string>& kestrl,
                           const std::vector<std::string>& devsim) {
        ASSERT_EQ(kestrl.size(), 2u);
        ASSERT_EQ(devsim.size(), 2u);
        const Parsed request = Parse(kestrl[0]), reply = Parse(kestrl[1]);
        const Parsed taken = Parse(devsim[0]), answered = Parse(devsim[1]);
        EXPECT_EQ(request.direction, ">");
        EXPECT_EQ(reply.direction, "<");
        EXPECT_EQ(taken.direction, "<");
        EXPECT_EQ(answered.direction, ">");
        EXPECT_EQ(taken.bytes, request.bytes);
        EXPECT_EQ(answered.bytes, reply.bytes);
        EXPECT_EQ(request.summary, "write 4x 100 unit 1");
        EXPECT_EQ(taken.summary, request.summary);
        EXPECT_EQ(reply.summary, "reply write 4x 100");
        EXPECT_EQ(answered.summary, reply.summary);
        EXPECT_NE(kestrl[1].find(" ms"), std::string::npos) << "the reply's round trip";
    }
    std::string dir_;
};

TEST_F(TraceFiles, ForcedWriteOverTcp) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--trace", Path("devsim.trace")}));
    ASSERT_GT(sim.port, 0) << sim.line;
    RunResult r = Kestrl({"127.0.0.1:" + std::to_string(sim.port), "1", "-F100=3",
                          "--trace=" + Path("kestrl.trace")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, kBanner);
    const std::vector<std::string> kestrl = ReadLines(Path("kestrl.trace"));
    ASSERT_EQ(kestrl.size(), 2u);
    // The MBAP header with the transaction id of the run, the length 9, unit 1 and the PDU.
    EXPECT_TRUE(std::regex_match(Parse(kestrl[0]).bytes,
                                 std::regex("[0-9A-F]{2} [0-9A-F]{2} 00 00 00 09 01 10 00 63 00 "
                                            "01 02 00 03")))
        << kestrl[0];
    ExpectTracesAgree(kestrl, SimulatorLines(2));
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(TraceFiles, ForcedWriteOverRtuOnAPtyPair) {
    if (!testsupport::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
    testsupport::PeerProcess socat;
    ASSERT_TRUE(socat.Start(
        {"socat", "pty,raw,echo=0,link=" + Path("A"), "pty,raw,echo=0,link=" + Path("B")}));
    for (int i = 0; i < 200 && !(fs::exists(Path("A")) && fs::exists(Path("B"))); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--rtu", Path("A"), "--trace", Path("devsim.trace")}));
    RunResult r = Kestrl({Path("B"), "1", "-B", "-F100=3", "--trace=" + Path("kestrl.trace")});
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> kestrl = ReadLines(Path("kestrl.trace"));
    ASSERT_EQ(kestrl.size(), 2u);
    EXPECT_EQ(Parse(kestrl[0]).bytes, "01 10 00 63 00 01 02 00 03 EF C2");
    EXPECT_EQ(Parse(kestrl[1]).bytes, "01 10 00 63 00 01 F1 D7");
    ExpectTracesAgree(kestrl, SimulatorLines(2));
    EXPECT_EQ(sim.Stop(), 0);
    socat.Stop();
}

// A trace file that cannot be created stops KESTRL before it sends anything: the simulator's
// own trace stays empty.
TEST_F(TraceFiles, UncreatableTraceIsRefusedBeforeAnythingIsSent) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0", "--trace", Path("devsim.trace")}));
    const std::string address = "127.0.0.1:" + std::to_string(sim.port);
    const std::string missing = Path("no/such/folder/kestrl.trace");
    RunResult r = Kestrl({address, "1", "-F100=3", "--trace=" + missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              kBanner + ("cannot create trace file " + missing + ": No such file or directory\n"));
    r = Kestrl({address, "1", "-F100=3", "--trace="});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              kBanner + std::string("--trace= needs a file name, or - for standard error\n"));
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_TRUE(ReadLines(Path("devsim.trace")).empty());
    EXPECT_TRUE(fs::exists(Path("devsim.trace"))) << "created at start";
}

// "-" writes the lines to standard error, apart from the program's own output.
TEST_F(TraceFiles, DashIsStandardError) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    const std::string command = testsupport::BuiltProgram("kestrl/kestrl") +
                                " 127.0.0.1:" + std::to_string(sim.port) +
                                " 1 -F100=3 --trace=- 2>&1 >/dev/null";
    RunResult r = RunProgram({"sh", "-c", command}, 30000);
    EXPECT_EQ(r.status, 0);
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(Parse(lines[0]).summary, "write 4x 100 unit 1");
    EXPECT_EQ(Parse(lines[1]).summary, "reply write 4x 100");
    EXPECT_EQ(sim.Stop(), 0);
}

// The simulator names the faults it applied: a reply it damaged (the function code, so the
// client sees a bad CRC), and one it withheld after a delay; a trace file it cannot create
// stops it at start.
TEST_F(TraceFiles, SimulatorNamesItsFaults) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(
        sim.Start({"--rtu", "pty", "--corrupt-every", "1", "--trace", Path("devsim.trace")}));
    RunResult r =
        Kestrl({sim.line, "1", "-B", "-F100=3", "--timeout=30", "--trace=" + Path("kestrl.trace")});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> devsim = SimulatorLines(2);
    ASSERT_EQ(devsim.size(), 2u);
    EXPECT_EQ(Parse(devsim[1]).summary, "reply function 17, bad CRC, fault: corrupted");
    const std::vector<std::string> kestrl = ReadLines(Path("kestrl.trace"));
    ASSERT_EQ(kestrl.size(), 2u);
    EXPECT_EQ(Parse(kestrl[1]).direction, "!");
    EXPECT_EQ(Parse(kestrl[1]).summary, "dropped: bad CRC");
    EXPECT_EQ(Parse(kestrl[1]).bytes, Parse(devsim[1]).bytes);
    EXPECT_EQ(sim.Stop(), 0);

    testsupport::DevsimProcess withholding;
    ASSERT_TRUE(withholding.Start(
        {"--tcp", "0", "--drop-every", "1", "--delay", "5", "--trace", Path("devsim.trace")}));
    r = Kestrl({"127.0.0.1:" + std::to_string(withholding.port), "1", "-F100=3", "--timeout=30"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = SimulatorLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Parse(lines[1]).direction, "!");
    EXPECT_EQ(Parse(lines[1]).summary,
              "dropped: fault: delayed 5 ms, reply withheld (reply write 4x 100)");
    EXPECT_EQ(withholding.Stop(), 0);

    const std::string command =
        testsupport::BuiltProgram("devsim") + " --tcp 0 --trace " + Path("no/dir/x") + " 2>&1";
    RunResult refused = RunProgram({"sh", "-c", command}, 10000);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "devsim: cannot create trace file " + Path("no/dir/x") +
                               ": No such file or directory\n");
}

}  // namespace
