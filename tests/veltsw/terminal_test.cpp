// The terminal emulator over a socat pseudo-terminal pair: display rules, hex sequences,
// Ctrl-C, capture, and a 64 KB burst received while keys are typed.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "console/console.h"
#include "fieldbus/com_port_list.h"
#include "fieldbus/simple_port.h"
#include "peer_process.h"
#include "program_fixture.h"
#include "terminal_peer.h"
#include "veltsw/terminal.h"
#include "veltsw/veltsw_state.h"

using namespace veltswtest;
using namespace veltsw;

namespace {

// Keys are two bytes, 0xE0 and a code. Keeping them as separate strings matters when digits
// follow: a hex escape takes every hex digit after it, so "01" written straight after \x52 would
// become part of the escape.
const std::string kInsert = "\xE0\x52";
const std::string kF5 = "\xE0\x3F";
const std::string kF7 = "\xE0\x41";
const std::string kF8 = "\xE0\x42";
const std::string kCtrlEnd = "\xE0\x75";

class TerminalTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The skip returns from here with the peer never started. TearDown still runs then, and
        // Stop copes because the port is still null.
        if (!testsupport::HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(peer_.Start(dir_));
        a_ = peer_.nearEnd();
    }
    void TearDown() override {
        // The writer uses the peer's path and pty, so it has to finish before Stop. Joining here
        // also covers a test that an ASSERT ended early: destroying a joinable std::thread
        // terminates the process.
        if (writer_.joinable()) writer_.join();
        peer_.Stop();
        ProgramTest::TearDown();
    }
    void PeerWrite(const std::string& bytes) { peer_.Write(bytes); }
    // Everything the terminal sent so far.
    const std::string& PeerGot() { return peer_.Got(); }
    // Rows are joined with a newline, so a text that wraps from one row to the next is not found.
    bool ScreenHas(const std::string& text) const {
        std::string all;
        for (int r = 1; r <= 25; ++r)
            all += Row(r) + "\n";
        return all.find(text) != std::string::npos;
    }

    TerminalPeer peer_;
    std::string a_;
    std::thread writer_;
};

TEST_F(TerminalTest, DisplayHexSequencesCaptureAndBurst) {
    setenv("COM2", a_.c_str(), 1);
    fieldbus::ListComPorts();
    int index = -1;
    for (int i = 0; i < fieldbus::ComPortCount(); ++i)
        if (std::string(fieldbus::comPortList[i]) == "COM2") index = i;
    // Without this stop, -1 would be cast to port 65535 below.
    ASSERT_GE(index, 0);

    std::string burst;
    // The letters repeat a to z and end at 'p' (65535 % 26 = 15). The capitals of "END!" occur
    // nowhere else in the burst, so seeing them on screen means its tail has arrived.
    for (int i = 0; i < 65536; ++i)
        burst.push_back(static_cast<char>('a' + i % 26));
    burst += "END!";

    // PeerGot accumulates from the start of the test and is never cleared, so each comparison
    // names all bytes sent so far. After "1G" the total must go from three bytes to four with
    // Ctrl-C alone; the valid digit 1 before the G must not appear. The 47 in the message is the
    // hex code of 'G'.
    dev_ = std::make_unique<ScriptedConsole>(std::vector<Step>{
        {"", [&] { return ScreenHas("To send hex sequence, type INSERT key"); }, "the greeting"},
        {"",
         [&] {
             return ScreenHas("A<0D><0A>") &&
                    ScreenHas("NOTE: The terminal emulator is using COM2");
         },
         "CR and LF shown as codes", [&] { PeerWrite("A\r\n"); }},
        {kInsert + "01 0A ff\r", [&] { return PeerGot() == std::string("\x01\x0A\xFF", 3); },
         "the hex sequence sent"},
        {kInsert + "1G\r", [&] { return ScreenHas("Invalid character in hex sequence: 47"); },
         "an invalid character reported"},
        {"\x03", [&] { return PeerGot() == std::string("\x01\x0A\xFF\x03", 4); },
         "Ctrl-C sent as 0x03, nothing of the invalid sequence"},
        {kF5, [&] { return ScreenHas("HEX ON"); }, "hex-only on"},
        {"", [&] { return ScreenHas(" 41 42"); }, "hex-only display", [&] { PeerWrite("AB"); }},
        {kF5, [&] { return ScreenHas("HEX OFF"); }, "hex-only off"},
        {kF7 + "cap.txt\r",
         [&] { return ScreenHas("Copying output to: \"cap.txt\". Type F8 to end capture."); },
         "capture started"},
        {"xyz", [&] { return ScreenHas("END!") && PeerGot().ends_with("xyz"); },
         "the burst shown while keys went out",
         [&] {
             // The burst goes out through a handle of its own: a port handle is not shared
             // between threads.
             writer_ = std::thread([this, burst] {
                 fieldbus::SimplePort* out = nullptr;
                 // If the open fails nothing is sent, "END!" never shows, and the step's condition
                 // stays false.
                 if (fieldbus::SioOpen(peer_.farEnd().c_str(), 2, &out) != fieldbus::SIO_OK) return;
                 unsigned moved = 0;
                 fieldbus::SioWrite(out, 1000, burst.data(), static_cast<unsigned>(burst.size()),
                                    &moved);
                 fieldbus::SioClose(out);
             });
         }},
        {kF8, [&] { return ScreenHas("Capture file: \"cap.txt\" closed."); }, "capture closed"},
        {kCtrlEnd, nullptr, "leave"},
    });
    ASSERT_EQ(console::ScreenOpen(dev_.get()), 1);
    State() = VeltswState();
    State().setup.terminalPort = static_cast<uint16_t>(index);
    // A different number from the terminal's port, so the COM2 named in the greeting can only come
    // from terminalPort.
    State().setup.linkPort = static_cast<uint16_t>(index + 1);
    State().setup.trapErrors = kNo;
    // This marker is saved before the terminal runs and must be back, all 15 characters, after
    // RestoreScreen.
    console::PrintAt("the menu screen", 10, 10, 0, ' ', 0);
    console::SaveScreen();
    RunTerminal(0);
    console::RestoreScreen();
    EXPECT_EQ(Text(10, 10, 15), "the menu screen");
    EXPECT_FALSE(ScreenHas("HEX ON"));
    console::ScreenClose();
    EXPECT_EQ(dev_->failure(), "");

    std::ifstream in(dir_ / "cap.txt", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string captured((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // The capture holds what was received between F7 and F8 plus the closing message; the typed
    // "xyz" is not in it.
    EXPECT_EQ(captured, burst + "\nCapture file: \"cap.txt\" closed.\n");
}

// Insert, hex codes, Enter: exactly the bytes typed go out. A "." typed after each line marks
// where that line's bytes end.
TEST_F(TerminalTest, HexSequencesSendExactlyTheBytesTyped) {
    setenv("COM2", a_.c_str(), 1);
    fieldbus::ListComPorts();
    int index = -1;
    for (int i = 0; i < fieldbus::ComPortCount(); ++i)
        if (std::string(fieldbus::comPortList[i]) == "COM2") index = i;
    ASSERT_GE(index, 0);
    const struct {
        const char* typed;
        // A std::string with a given length, because a zero byte would end a plain C string: "41
        // 42" must compare as three bytes.
        std::string sent;
    } cases[] = {
        {"", ""},                                    // an empty line sends nothing
        {"41", "\x41"},                              // the last byte needs no space after it
        {"41 42 ", "\x41\x42"},                      // a space after the last byte adds none
        {" 41", "\x41"},                             // leading spaces are skipped
        {"   41 7", "\x41\x07"},                     //
        {"41  42", std::string("\x41\x00\x42", 3)},  // two spaces: an empty byte between them
        {"fF 100", std::string("\xFF\x00", 2)},      // either case; a byte keeps its low 8 bits
    };
    std::vector<Step> steps = {
        {"", [&] { return ScreenHas("To send hex sequence, type INSERT key"); }, "the greeting"}};
    std::string expected;
    for (const auto& c : cases) {
        // The expected text grows by case: ".", then ".A.", then ".A.AB.". A missing or surplus
        // byte shifts a dot and fails at the line that caused it.
        expected += c.sent + ".";
        // Captured by value, since a reference would compare every step with the final string.
        steps.push_back(
            {kInsert + c.typed + "\r.", [&, expected] { return PeerGot() == expected; }, c.typed});
    }
    steps.push_back({kCtrlEnd, nullptr, "leave"});
    dev_ = std::make_unique<ScriptedConsole>(std::move(steps));
    ASSERT_EQ(console::ScreenOpen(dev_.get()), 1);
    State() = VeltswState();
    State().setup.terminalPort = static_cast<uint16_t>(index);
    State().setup.trapErrors = kNo;
    RunTerminal(0);
    console::ScreenClose();
    EXPECT_EQ(dev_->failure(), "") << "sent: " << PeerGot();
}

}  // namespace
