// Keys that write to a live module or end the program, typed in a real terminal (tmux) with the
// simulator as the module; what reached the module is read from its dump.
#include <csignal>

#include "fieldbus/simple_port.h"
#include "terminal_peer.h"
#include "tmux_fixture.h"

using namespace veltsw;

namespace {

class LiveKeys : public veltswtest::VeltswTmux {
  protected:
    // The simulator on TCP with the given memory lines, its dump in the test's directory.
    void StartSim(const std::string& memory, std::vector<std::string> extra = {}) {
        std::ofstream(dir_ / "memory.txt") << memory;
        std::vector<std::string> args = {"--tcp",  "0",
                                         "--load", (dir_ / "memory.txt").string(),
                                         "--dump", (dir_ / "dump.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim_.Start(args));
        ASSERT_GT(sim_.port, 0) << sim_.line;
    }
    // Quits from the menu bar (answering the unsaved-memory question when asked) and stops the
    // simulator, which writes its dump.
    void QuitAndStop() {
        Keys({"q"});
        for (int i = 0; i < veltswtest::kPolls; ++i) {
            const std::string pane = Pane();
            if (pane.find("veltsw exit") != std::string::npos) break;
            if (pane.find("Quit anyway?") != std::string::npos) Keys({"y"});
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_TRUE(WaitFor({"veltsw exit 0"}));
        ASSERT_EQ(sim_.Stop(), 0);
    }
};

// Keys typed while the online editor still waits for the module's values act on nothing: the
// module's options word keeps the bit it had (Spoof 8188) and gains none.
TEST_F(LiveKeys, OnlineKeysBeforeTheFirstReadChangeNothing) {
    StartSim("4x:8094=512\n", {"--delay", "700"});
    WriteSetup(TcpSetup());
    StartVeltsw("/nonexistent");
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    // oNline, then at once: port 2, down to Spoofing, toggle it.
    Keys({"n", "Right", "Down", "Down", "Down", "Down", "Space"});
    ASSERT_TRUE(WaitFor({"Reading module...", "MODBUS MASTER", "1000"}));
    // Two more passes of the editor: nothing may be pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    QuitAndStop();
    EXPECT_NE(Dump().find("4x:8094=512\n"), std::string::npos) << Dump();
}

// The BINARY column edits bits in place: Right moves to the next bit, never onto a group space.
TEST_F(LiveKeys, BinaryColumnOverwritesTheBitUnderTheCursor) {
    StartSim("4x:3=0x7FFF\n4x:4=0x7FFF\n");
    WriteSetup(TcpSetup());
    StartVeltsw("/nonexistent");
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    Keys({"u", "Enter"});
    ASSERT_TRUE(WaitFor({"     3  7FFF   32767   32767  0111 1111 1111 1111"}));
    // Register 3, the BINARY column; bit 15 to 0, three bits on (past a group space), bit 11
    // to 0; then a 2 is refused. A cursor that stopped on the group space would make that second
    // 0 a seventeenth digit and shift the value (0xEFFF).
    Keys({"Down", "Down", "Right", "Right", "Right"});
    Keys({"0", "Right", "Right", "Right", "0", "2", "Enter"});
    ASSERT_TRUE(WaitFor({"     3  77FF   30719   30719  0111 0111 1111 1111"}));
    // Register 4: a space over bit 14 is refused too (taken as a cell, it would drop a digit).
    Keys({"Down", "Right", "Space", "Enter"});
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    QuitAndStop();
    EXPECT_NE(Dump().find("4x:3=30719\n"), std::string::npos) << Dump();
    EXPECT_NE(Dump().find("4x:4=32767\n"), std::string::npos) << Dump();
}

// The terminal emulator on a pty pair: the test holds the far end.
class TerminalKeys : public LiveKeys {
  protected:
    void SetUp() override {
        LiveKeys::SetUp();
        if (IsSkipped()) return;
        if (!testsupport::HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(peer_.Start(dir_));
        a_ = peer_.nearEnd();
    }
    void TearDown() override {
        peer_.Stop();
        LiveKeys::TearDown();
    }
    // A setup whose terminal port is COM2, the near end of the pair.
    void StartWithTerminal() {
        SetupRecord s = TcpSetup();
        ASSERT_GE(ComIndex("COM1", "/nonexistent"), 0);  // as the program's list has it
        const int index = ComIndex("COM2", a_);
        ASSERT_GE(index, 0);
        s.terminalPort = static_cast<uint16_t>(index);
        WriteSetup(s);
        StartVeltsw("/nonexistent", a_);
        ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    }
    // Everything the terminal sent so far, waiting up to ten seconds for want to arrive.
    std::string PeerGot(const std::string& want) {
        for (int i = 0; i < veltswtest::kPolls && peer_.Got().find(want) == std::string::npos; ++i)
            peer_.Got(2);
        return peer_.Got();
    }
    void PeerWrite(const std::string& bytes) { peer_.Write(bytes); }

    veltswtest::TerminalPeer peer_;
    std::string a_;
};

// Ctrl-C is a key: nothing on the menus (unsaved memory still asks before Quit), the byte 0x03
// in the terminal; a stop by SIGTERM still writes out what the capture file had shown.
TEST_F(TerminalKeys, CtrlCIsAKeyAndSigtermKeepsTheCapture) {
    StartSim("");
    StartWithTerminal();
    Keys({"f", "f"});  // Fetch memory from module: the memory now differs from any file
    ASSERT_TRUE(WaitFor({"Memory fetched from module."}));
    Keys({"C-c", "q"});
    ASSERT_TRUE(WaitFor({"Edited or Fetched but not Written. Quit anyway?"}));
    Keys({"n"});
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));

    Keys({"u", "t"});
    ASSERT_TRUE(WaitFor({"To send hex sequence, type INSERT key"}));
    Keys({"C-c", "z"});
    EXPECT_EQ(PeerGot("z"), "\x03z");
    Keys({"F7"});
    ASSERT_TRUE(WaitFor({"Capture to file?"}));
    Keys({"cap.txt", "Enter"});
    ASSERT_TRUE(WaitFor({"Copying output to: \"cap.txt\""}));
    PeerWrite("shown before the stop");
    ASSERT_TRUE(WaitFor({"shown before the stop"}));
    const pid_t pid = ProgramPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(WaitFor({"veltsw exit 143"}));
    EXPECT_NE(ReadFile("cap.txt").find("shown before the stop"), std::string::npos)
        << ReadFile("cap.txt");
}

// Ctrl-End, as the terminal sends it, leaves the terminal emulator for the menu.
TEST_F(TerminalKeys, CtrlEndLeavesTheTerminal) {
    StartSim("");
    StartWithTerminal();
    Keys({"u", "t"});
    ASSERT_TRUE(WaitFor({"Type contrl-End to exit terminal."}));
    Keys({"C-End"});
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen", "oNline"}));
    Keys({"q"});
    ASSERT_TRUE(WaitFor({"veltsw exit 0"}));
}

}  // namespace
