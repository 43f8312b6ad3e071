// The library against an independent Modbus RTU and ASCII server (pymodbus) on a linked pty pair.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fieldbus/link.h"
#include "peer_process.h"
#include "socat_pair.h"

using namespace fieldbus;
namespace fs = std::filesystem;

namespace {

// A socat pty pair in a temporary folder: the library opens A as COM3:, the server serves B.
class PtyPair {
  public:
    bool Start() {
        char tmpl[] = "/tmp/serial_pairXXXXXX";
        // mkdtemp writes the folder's name into tmpl, which is why that is an array. dir_ is set
        // before the line starts, so the destructor removes the folder even when socat fails.
        if (!mkdtemp(tmpl)) return false;
        dir_ = tmpl;
        return line_.Start(dir_ + "/A", dir_ + "/B");
    }
    ~PtyPair() {
        // The pair stops before its folder goes. The error code overload keeps a failed removal
        // from throwing out of the destructor.
        line_.Stop();
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const std::string& a() const { return line_.a(); }
    const std::string& b() const { return line_.b(); }

  private:
    std::string dir_;
    testsupport::SocatPair line_;
};

// Each test runs against its own server process, so values written by one test are not there for
// the next. The parameter names the server's framer and also picks the matching open function, so
// both ends speak the same framing.
class PymodbusSerial : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!testsupport::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
        ASSERT_TRUE(pair_.Start());
        ASSERT_TRUE(server_.Start({testsupport::PeerPython(),
                                   testsupport::SourcePath("tests/peers/pymodbus_server.py"),
                                   "--serial", pair_.b(), "--framer", GetParam()}));
        // The server must be serving its end before the first request goes out; starting the
        // interpreter can take seconds, hence the long limit.
        ASSERT_TRUE(server_.WaitForLine("ready", 15000));
        setenv("COM3", pair_.a().c_str(), 1);
        bool rtu = std::string(GetParam()) == "rtu";
        h_ = rtu ? OpenModbusRTU("COM3:", 17) : OpenModbusAscii("COM3:", 17);
        ASSERT_NE(h_, nullptr);
        // The unit is ten milliseconds, so 300 is three seconds.
        SetReplyTimeout(h_, 300);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when h_ is still null.
        if (h_) CloseLink(h_);
        unsetenv("COM3");
        server_.Stop();
    }

    PtyPair pair_;
    testsupport::PeerProcess server_;
    LinkHandle* h_ = nullptr;
};

}  // namespace

TEST_P(PymodbusSerial, RegistersReadAndWrite) {
    uint16_t w[125] = {};
    ASSERT_EQ(Read4X(h_, 1, 125, w), 125) << LinkErrorText(h_);  // the largest reply
    // The server starts holding register n at 1000 + n and, as the next read shows, input register
    // n at 2000 + n.
    EXPECT_EQ(w[0], 1001);
    EXPECT_EQ(w[124], 1125);
    ASSERT_EQ(Read3X(h_, 5, 2, w), 2) << LinkErrorText(h_);
    EXPECT_EQ(w[0], 2005);
    EXPECT_EQ(w[1], 2006);

    uint16_t one[1] = {4242};
    ASSERT_NE(Write4X(h_, 10, 1, one), 0) << LinkErrorText(h_);  // function 6
    uint16_t two[2] = {0x1234, 0xFFFF};
    ASSERT_NE(Write4X(h_, 11, 2, two), 0) << LinkErrorText(h_);  // function 16
    uint16_t multi[1] = {7};
    ASSERT_NE(Write4XMulti(h_, 13, 1, multi), 0) << LinkErrorText(h_);
    ASSERT_EQ(Read4X(h_, 10, 5, w), 5) << LinkErrorText(h_);
    EXPECT_EQ(w[0], 4242);
    EXPECT_EQ(w[1], 0x1234);
    EXPECT_EQ(w[2], 0xFFFF);
    EXPECT_EQ(w[3], 7);
    // Register 14 was not written and keeps its starting value, so the writes to 10..13 did not
    // run past their end.
    EXPECT_EQ(w[4], 1014);
}

TEST_P(PymodbusSerial, CoilsAndInputsReadAndWrite) {
    // Odd points start on. Points 1..8 land in the high byte (point 1 in bit 8), 9.. in the low.
    uint16_t w[2] = {};
    ASSERT_EQ(Read1X(h_, 1, 10, w), 1) << LinkErrorText(h_);
    // Points 1, 3, 5 and 7 set bits 8, 10, 12 and 14 (0x5500) and point 9 sets bit 0. The mask
    // leaves out bits 2 to 7, which belong to no requested point.
    EXPECT_EQ(w[0] & 0xFF03, 0x5501);
    ASSERT_EQ(Read0X(h_, 1, 10, w), 1) << LinkErrorText(h_);
    EXPECT_EQ(w[0] & 0xFF03, 0x5501);

    uint16_t on[1] = {0xFF00};
    ASSERT_NE(Write0X(h_, 2, 1, on), 0) << LinkErrorText(h_);  // function 5
    ASSERT_EQ(Read0X(h_, 1, 8, w), 1) << LinkErrorText(h_);
    // Point 2 is bit 9, so 0x5500 becomes 0x5700.
    EXPECT_EQ(w[0] & 0xFF00, 0x5700);

    // Writes take one word per point, unlike the packed words that reads return. Only points 9 and
    // 10 stay on, which read back as bits 0 and 1.
    uint16_t points[10] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    ASSERT_NE(Write0XMulti(h_, 1, 10, points), 0) << LinkErrorText(h_);  // function 15
    ASSERT_EQ(Read0X(h_, 1, 10, w), 1) << LinkErrorText(h_);
    EXPECT_EQ(w[0] & 0xFF03, 0x0003);
}

TEST_P(PymodbusSerial, ExceptionReplyNamesTheCode) {
    uint16_t w[4];
    EXPECT_EQ(Read4X(h_, 60000, 4, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Modbus error reply 2 ILLEGAL DATA ADDRESS");
    // The link must be usable straight after an exception reply, with no reopening.
    EXPECT_EQ(Read4X(h_, 1, 1, w), 1) << LinkErrorText(h_);
}

TEST_P(PymodbusSerial, KestrlForcesARegisterThroughComN) {
    bool rtu = std::string(GetParam()) == "rtu";
    const std::string kestrl = testsupport::BuiltProgram("kestrl/kestrl");
    const std::vector<std::string> env = {"COM3=" + pair_.a()};
    const std::string banner =
        "Tessaly Sy/Max Register Editor KESTRL 31Oct2011\nType KESTRL -? for more information.\n";
    struct Case {
        std::string address;
        unsigned reg;
        uint16_t value;
        std::string said;
    } cases[] = {
        {"COM3:", 100, 3, "Use MODE to set port parameters before running KESTRL.\n"},
        {"COM3:19200,e,8,1", 101, 0x1A2B, ""},
    };
    // One user of the line at a time: the fixture's handle would take KESTRL's replies.
    CloseLink(h_);
    // Null keeps TearDown from closing the handle a second time.
    h_ = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        char force[32];
        std::snprintf(force, sizeof force, "-F%u=%u", c.reg, c.value);
        testsupport::RunResult r = testsupport::RunProgram(
            {kestrl, c.address, "17", rtu ? "-B" : "-A", force}, 30000, env);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, banner + c.said);
        // Opened only after the program has ended and closed again before the next case runs. The
        // value is read back from the server, so the test does not rely on the program's exit
        // status alone.
        LinkHandle* h = rtu ? OpenModbusRTU("COM3:", 17) : OpenModbusAscii("COM3:", 17);
        ASSERT_NE(h, nullptr);
        uint16_t w = 0;
        EXPECT_EQ(Read4X(h, c.reg, 1, &w), 1) << LinkErrorText(h);
        EXPECT_EQ(w, c.value);
        CloseLink(h);
    }
    // A port that does not exist: the open fails and KESTRL says so.
    testsupport::RunResult r = testsupport::RunProgram(
        {kestrl, "COM9:", "17", rtu ? "-B" : "-A", "-F100=1"}, 30000, {"COM9=/dev/does-not-exist"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(rtu ? "Can't OpenModbusRTU(COM9:).\n" : "Can't OpenModbusAscii(COM9:).\n"),
              std::string::npos)
        << r.out;
}

// The same name goes to the server's --framer option, and SetUp opens the ASCII side for any name
// but "rtu".
INSTANTIATE_TEST_SUITE_P(Framers, PymodbusSerial, ::testing::Values("rtu", "ascii"));
