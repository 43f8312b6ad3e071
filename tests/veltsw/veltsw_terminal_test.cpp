// VELTSW end to end in a real terminal: a private tmux server of 80 x 25 runs it against the
// simulator on every link type; the test reads the pane until the expected text shows.
#include "tmux_fixture.h"

using testsupport::RunProgram;
using namespace veltsw;

namespace {

using veltswtest::kPolls;

// One way to reach the simulator: the arguments that start it, the matching connection type for
// the setup file and the drop to address.
struct LinkCase {
    const char* name;
    std::vector<std::string> devsim;
    ConnectionType type;
    uint16_t drop;  // the route's first drop
};

// GoogleTest finds this by its name and argument types and prints the short name instead of the
// raw bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class VeltswInTmux : public veltswtest::VeltswTmux,
                     public ::testing::WithParamInterface<LinkCase> {};

// The same screens and keys must work on every link, so only the simulator arguments and the setup
// differ. The value is checked twice: on the screen, and in the dump that the simulator leaves.
TEST_P(VeltswInTmux, ReadsWritesAndQuits) {
    const LinkCase& c = GetParam();
    std::vector<std::string> args = c.devsim;
    args.insert(args.end(),
                {"--load", (dir_ / "load.txt").string(), "--dump", (dir_ / "dump.txt").string()});
    ASSERT_TRUE(sim_.Start(args));
    SetupRecord s;
    s.connectionType = c.type;
    s.route = {1, {c.drop}};
    // Stays in place for TCP, so a run that wrongly used the serial port would find no device
    // there.
    std::string com1 = "/nonexistent";
    if (c.type == kConnectModbusTcp) {
        ASSERT_GT(sim_.port, 0) << sim_.line;
        // The port is the one the simulator reports after starting, because the TCP case passes 0
        // as its port argument.
        SetHostText(&s, "127.0.0.1");
        s.tcpPort = static_cast<uint16_t>(sim_.port);
    } else {
        // The port list of the program holds COM1; its index is where this process finds it.
        com1 = sim_.line;
        // Set in this process only to compute the index; the program in the pane gets its own COM1
        // from StartVeltsw.
        setenv("COM1", com1.c_str(), 1);
        fieldbus::ListComPorts();
        int index = -1;
        for (int i = 0; i < fieldbus::ComPortCount(); ++i)
            if (std::string(fieldbus::comPortList[i]) == "COM1") index = i;
        ASSERT_GE(index, 0);
        s.linkPort = static_cast<uint16_t>(index);
    }
    WriteSetup(s);
    StartVeltsw(com1);
    ASSERT_TRUE(WaitFor({"Veltbridge", "Tessaly R&D", "19Feb03",
                         "Configuration and Utility Software", "oNline", "oFfline", "Utility",
                         "Setup", "Quit", "Use F1 at any time to print the screen"}));
    Keys({"u", "Enter"});
    ASSERT_TRUE(
        WaitFor({"REGSTR  HEX   UNSIGN  SIGNED         BINARY          STAT",
                 "     3  1234    4660    4660  0001 0010 0011 0100", "Press F2 for Help"}));
    // The cursor starts on register 1, so Down reaches register 2. ABCD is 43981 unsigned and
    // 43981 - 65536 = -21555 signed.
    Keys({"Down", "abcd", "Enter"});
    ASSERT_TRUE(WaitFor({"     2  ABCD   43981  -21555  1010 1011 1100 1101"}));
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    Keys({"q"});
    // The text comes from the echo that follows the program in the shell command, so it also
    // checks the exit status.
    ASSERT_TRUE(WaitFor({"veltsw exit 0"}));
    // Stop the simulator before reading the dump, so that the file is not read while it is still
    // running.
    EXPECT_EQ(sim_.Stop(), 0);
    EXPECT_NE(Dump().find("4x:2=43981\n"), std::string::npos) << Dump();
}

// The gateway case uses drop 7 on both sides, in the simulator's arguments and in the route; the
// others use drop 1. The case name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    Links, VeltswInTmux,
    ::testing::Values(LinkCase{"symax", {"--symax", "pty"}, kConnectSymax, 1},
                      LinkCase{"gateway", {"--gateway", "pty", "--drop", "7"}, kConnectGateway, 7},
                      LinkCase{"rtu", {"--rtu", "pty"}, kConnectModbusRtu, 1},
                      LinkCase{"ascii", {"--ascii", "pty"}, kConnectModbusAscii, 1},
                      LinkCase{"tcp", {"--tcp", "0"}, kConnectModbusTcp, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using VeltswPrintScreen = veltswtest::VeltswTmux;

// The printed file pads its rows with spaces and the pane text may not, so both sides are trimmed
// before they are compared.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    return s;
}

TEST_F(VeltswPrintScreen, F1WritesTheScreenToAFile) {
    ASSERT_TRUE(sim_.Start({"--tcp", "0", "--load", (dir_ / "load.txt").string()}));
    SetupRecord s;
    s.connectionType = kConnectModbusTcp;
    s.route = {1, {1}};
    SetHostText(&s, "127.0.0.1");
    s.tcpPort = static_cast<uint16_t>(sim_.port);
    WriteSetup(s);
    StartVeltsw("/nonexistent");
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    Keys({"u", "Enter"});
    ASSERT_TRUE(WaitFor({"     3  1234    4660    4660  0001 0010 0011 0100"}));
    Keys({"F1"});
    ASSERT_TRUE(WaitFor({"PRINT SCREEN", "Output file:", "LPT1:"}));
    Keys({"screen.prn", "Enter"});
    const std::filesystem::path out = dir_ / "screen.prn";
    // Waiting for the name alone could catch a half-written file. The full size is 25 rows of 162
    // bytes and one form feed, 4051 bytes.
    for (int i = 0; i < kPolls && !(std::filesystem::exists(out) &&
                                    std::filesystem::file_size(out) >= 25 * 162 + 1);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(WaitFor({"Press F2 for Help"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string pane = Pane();

    std::ifstream in(out, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 25u * 162 + 1);
    EXPECT_EQ(file.back(), '\f');
    std::istringstream paneLines(pane);
    for (int row = 0; row < 25; ++row) {
        // A row is printed as 80 characters and a carriage return, then 80 characters of
        // underlining and a line feed. The return lets the second half overprint the first, so the
        // underlining starts at offset 81.
        const std::string pair = file.substr(static_cast<size_t>(row) * 162, 162);
        ASSERT_EQ(pair[80], '\r');
        ASSERT_EQ(pair[161], '\n');
        std::string shown;
        std::getline(paneLines, shown);
        // Column 80 of row 1 is the spinner, which may have turned since.
        EXPECT_EQ(TrimRight(pair.substr(0, 79)),
                  TrimRight(shown.substr(0, std::min<size_t>(79, shown.size()))))
            << "row " << row + 1;
        if (row == 3) {
            // The header is inverse: underlined in the second line of its pair.
            EXPECT_EQ(pair.substr(81, 57), std::string(57, '_'));
        }
        if (row == 0) {
            EXPECT_EQ(pair.substr(81, 80), std::string(80, ' '));  // bright: no line
        }
    }
    Keys({"Escape"});
    ASSERT_TRUE(WaitFor({"Use F1 at any time to print the screen"}));
    Keys({"q"});
    ASSERT_TRUE(WaitFor({"veltsw exit 0"}));
}

}  // namespace
