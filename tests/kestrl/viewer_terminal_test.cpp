// KESTRL end to end in a real terminal: a private tmux server of 80 x 25 runs it against the
// simulator; the test reads the pane until the expected text shows.
#include <gtest/gtest.h>

#include "probed_devsim.h"
#include "tmux_test.h"

namespace {

class KestrlInTmux : public testsupport::TmuxTest {
  protected:
    void SetUp() override {
        TmuxTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(sim_.Start());
    }
    void TearDown() override {
        TmuxTest::TearDown();
        sim_.Stop();
    }

    // Runs KESTRL in the pane; the shell around it reports the exit status and whether the
    // terminal settings came back as they were, then keeps the pane open.
    void StartKestrl(const std::string& arguments, int rows = 25, const std::string& env = "") {
        StartInPane("saved=$(stty -g); " + env + " " + testsupport::BuiltProgram("kestrl/kestrl") +
                        " " + arguments +
                        "; status=$?; [ \"$(stty -g)\" = \"$saved\" ] && echo terminal "
                        "restored; echo kestrl exit $status; exec cat",
                    rows);
    }

    testsupport::ProbedDevsim sim_;
};

TEST_F(KestrlInTmux, LiveValuesEditsResizeAndEscape) {
    StartKestrl("127.0.0.1:" + std::to_string(sim_.port) + " 1 -R100");
    ASSERT_TRUE(WaitFor({"SY/MAX Register Viewer", "Tessaly R&D", "31Oct2011",
                         "VELT2-R RNIM/Modbus", "REGSTR  HEX   UNSIGN  SIGNED  STAT",
                         "   100  0000       0       0  0000", "Escape to exit."}));

    // A value that changes in the device shows while the viewer runs.
    ASSERT_TRUE(sim_.SetHolding(100, 0x2BAD));
    ASSERT_TRUE(WaitFor({"   100  2BAD   11181   11181"}));

    // An edit on the second row goes to the device.
    Keys({"Down", "1234", "Enter"});
    ASSERT_TRUE(WaitFor({"   101  1234    4660    4660"}));
    EXPECT_EQ(sim_.Holding(101), 0x1234);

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
    EXPECT_EQ(sim_.Holding(2), 0);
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
    ASSERT_TRUE(sim_.SetHolding(1, 0x0777));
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
