// KESTRL end to end in a real terminal: a private tmux server of 80 x 25 runs it against the
// simulator; the test reads the pane until the expected text shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "devsim_process.h"
#include "fieldbus/link.h"
#include "peer_process.h"

using testsupport::RunProgram;

namespace {

constexpr int kPolls = 400;  // 25 ms apart: ten seconds for anything to show

class KestrlInTmux : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testsupport::HaveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
        socket_ = "kestrl_viewer_" + std::to_string(getpid()) + "_" +
                  std::to_string(std::random_device{}() % 100000);
        ASSERT_TRUE(sim_.Start({"--tcp", "0"}));
        ASSERT_GT(sim_.port, 0);
        probe_ = fieldbus::OpenModbusTCP("127.0.0.1", static_cast<unsigned>(sim_.port), 1);
        ASSERT_NE(probe_, nullptr);
    }
    void TearDown() override {
        if (started_) Tmux({"kill-server"});
        if (probe_) fieldbus::CloseLink(probe_);
        sim_.Stop();
    }

    testsupport::RunResult Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
        return RunProgram(args, 10000, {"LANG=C.UTF-8"});
    }
    // Runs KESTRL in the pane; the shell around it reports the exit status and whether the
    // terminal settings came back as they were, then keeps the pane open.
    void StartKestrl(const std::string& arguments, int rows = 25, const std::string& env = "") {
        const std::string command = "saved=$(stty -g); " + env + " " +
                                    testsupport::BuiltProgram("kestrl/kestrl") + " " + arguments +
                                    "; status=$?; [ \"$(stty -g)\" = \"$saved\" ] && echo terminal "
                                    "restored; echo kestrl exit $status; exec cat";
        ASSERT_EQ(
            Tmux({"new-session", "-d", "-x", "80", "-y", std::to_string(rows), "sh", "-c", command})
                .status,
            0);
        started_ = true;
    }
    std::string Pane() { return Tmux({"capture-pane", "-p"}).out; }
    // Reads the pane until it holds every text; false (with the last pane) when it never does.
    bool WaitFor(std::vector<std::string> texts, std::string* pane = nullptr) {
        std::string last;
        for (int i = 0; i < kPolls; ++i) {
            last = Pane();
            bool all = true;
            for (const std::string& t : texts)
                all = all && last.find(t) != std::string::npos;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (pane) *pane = last;
        ADD_FAILURE() << "pane never showed the text:\n" << last;
        return false;
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "0"});
        ASSERT_EQ(Tmux(keys).status, 0);
    }
    uint16_t Holding(unsigned reg) {
        uint16_t w = 0;
        fieldbus::Read4X(probe_, reg, 1, &w);
        return w;
    }

    testsupport::DevsimProcess sim_;
    fieldbus::LinkHandle* probe_ = nullptr;
    std::string socket_;
    bool started_ = false;
};

TEST_F(KestrlInTmux, LiveValuesEditsResizeAndEscape) {
    StartKestrl("127.0.0.1:" + std::to_string(sim_.port) + " 1 -R100");
    ASSERT_TRUE(WaitFor({"SY/MAX Register Viewer", "Tessaly R&D", "31Oct2011",
                         "VELT2-R RNIM/Modbus", "REGSTR  HEX   UNSIGN  SIGNED  STAT",
                         "   100  0000       0       0  0000", "Escape to exit."}));

    // A value that changes in the device shows while the viewer runs.
    uint16_t value = 0x2BAD;
    ASSERT_EQ(fieldbus::Write4X(probe_, 100, 1, &value), 1);
    ASSERT_TRUE(WaitFor({"   100  2BAD   11181   11181"}));

    // An edit on the second row goes to the device.
    Keys({"Down", "1234", "Enter"});
    ASSERT_TRUE(WaitFor({"   101  1234    4660    4660"}));
    EXPECT_EQ(Holding(101), 0x1234);

    // Shrinking and growing the terminal leaves the whole screen as it was.
    ASSERT_EQ(Tmux({"resize-window", "-t", "0", "-x", "60", "-y", "20"}).status, 0);
    ASSERT_TRUE(WaitFor({"Please enlarge the terminal to 80 x 25 (it is 60 x 20)."}));
    ASSERT_EQ(Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"}).status, 0);
    ASSERT_TRUE(WaitFor({"SY/MAX Register Viewer", "31Oct2011", "VELT2-R RNIM/Modbus",
                         "   101  1234    4660    4660", "   119  0000       0       0  0000",
                         "Escape to exit."}));
    EXPECT_EQ(Pane().find("Please enlarge"), std::string::npos);

    Keys({"Escape"});
    std::string pane;
    ASSERT_TRUE(WaitFor({"terminal restored", "kestrl exit 1"}, &pane));
    pane = Pane();
    EXPECT_EQ(pane.find("SY/MAX Register Viewer"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("Exiting..."), std::string::npos) << pane;
}

// While the terminal is too small nothing is seen, so keys other than Escape do nothing.
TEST_F(KestrlInTmux, KeysWaitWhileTheTerminalIsTooSmall) {
    StartKestrl("127.0.0.1:" + std::to_string(sim_.port) + " 1 -R1");
    ASSERT_TRUE(WaitFor({"     1  0000       0       0", "Escape to exit."}));
    ASSERT_EQ(Tmux({"resize-window", "-t", "0", "-x", "60", "-y", "20"}).status, 0);
    ASSERT_TRUE(WaitFor({"Please enlarge the terminal"}));
    Keys({"Down", "9", "9", "Enter"});
    ASSERT_EQ(Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"}).status, 0);
    ASSERT_TRUE(WaitFor({"     2  0000       0       0", "Escape to exit."}));
    EXPECT_EQ(Holding(2), 0);
    ASSERT_EQ(Tmux({"resize-window", "-t", "0", "-x", "60", "-y", "20"}).status, 0);
    ASSERT_TRUE(WaitFor({"Please enlarge the terminal"}));
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor({"kestrl exit 1"}));
}

// Nothing is drawn on row 25, so 24 rows are enough. Alt with a key, and a key the terminal
// description does not know, are not Escape; Escape alone still ends the viewer.
TEST_F(KestrlInTmux, TwentyFourRowsAndUnknownKeySequences) {
    StartKestrl("127.0.0.1:" + std::to_string(sim_.port) + " 1 -R1", 24, "TERM=vt100");
    ASSERT_TRUE(WaitFor({"SY/MAX Register Viewer", "     1  0000       0       0"}));
    EXPECT_EQ(Pane().find("Please enlarge"), std::string::npos);
    Keys({"M-a"});
    Keys({"NPage"});
    Keys({"F12"});
    // Still running and reading: a value that changes shows.
    uint16_t value = 0x0777;
    ASSERT_EQ(fieldbus::Write4X(probe_, 1, 1, &value), 1);
    ASSERT_TRUE(WaitFor({"     1  0777    1911    1911"}));
    // The typed digits after the sequences land in the value field as they should.
    Keys({"4", "2", "Enter"});
    ASSERT_TRUE(WaitFor({"     1  0042      66      66"}));
    Keys({"Escape"});
    std::string pane;
    ASSERT_TRUE(WaitFor({"kestrl exit 1"}, &pane));
    pane = Pane();
    EXPECT_EQ(pane.find("6~"), std::string::npos) << pane;
}

}  // namespace
