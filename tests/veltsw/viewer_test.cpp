// The register viewer of VELTSW against the simulator over Modbus TCP: reading, BINARY editing,
// the help window and F9 link setup.
#include "veltsw/viewer.h"
#include "fieldbus/link.h"
#include "probed_devsim.h"
#include "program_fixture.h"

using namespace veltswtest;
using kestrltest::kDown;
using kestrltest::kRight;

namespace {

// Adds a simulator that the test can also reach through its own probe link, so registers can be
// changed and checked without going through the viewer.
class ViewerTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The dump lies in the test's directory, which is why TearDown stops the simulator before
        // the base class removes that directory.
        dump_ = (dir_ / "sim.dump").string();
        ASSERT_TRUE(sim_.Start({"--dump", dump_}));
    }
    void TearDown() override {
        sim_.Stop();
        ProgramTest::TearDown();
    }
    veltsw::SetupRecord TcpSetup() {
        veltsw::SetupRecord s;
        s.connectionType = veltsw::kConnectModbusTcp;
        veltsw::SetHostText(&s, "127.0.0.1");
        // Valid only once SetUp has started the simulator, which supplies the port number.
        s.tcpPort = static_cast<uint16_t>(sim_.port);
        s.route = {1, {1}};
        s.viewerSize = 5;
        s.identifyModule = veltsw::kYes;
        s.viewerStatus = veltsw::kYes;
        return s;
    }

    testsupport::ProbedDevsim sim_;
    std::string dump_;
};

TEST_F(ViewerTest, ReadsEditsBinaryAndReconfigures) {
    WriteSetup(TcpSetup());
    uint16_t three = 0x1234;
    // Preset through the probe before the program starts, so the first table drawn must already
    // show 0x1234, or 4660.
    ASSERT_EQ(fieldbus::Write4X(sim_.probe, 3, 1, &three), 1);
    Run({"U/R"},
        {
            {"",
             [&] {
                 // Register 1 is on screen row 5, which puts register 3 on row 7. Row 9 carries
                 // the help hint and the status words, tested only for not being blank because
                 // their value is not fixed here.
                 return RowHas(4, "REGSTR  HEX   UNSIGN  SIGNED         BINARY          STAT") &&
                        Row(7).starts_with("     3  1234    4660    4660  0001 0010 0011 0100") &&
                        RowHas(2, "VELT2-R") && RowHas(9, "Press F2 for Help") &&
                        Text(9, 54, 4) != "    ";
             },
             "the table, the identification line and the status words"},
            // BINARY column, second row: the first bit set by overwriting it.
            {kRight + kRight + kRight + kDown + "1\r",
             [&] {
                 // The first of the sixteen digits is the highest bit, so one typed 1 gives
                 // 0x8000: 32768 unsigned and -32768 signed.
                 return Row(6).starts_with("     2  8000   32768  -32768  1000 0000 0000 0000");
             },
             "the edited bits written"},
            {kF2,
             [&] {
                 return RowHas(6, "REGISTER VIEWER HELP") && RowHas(18, "F9 to change link setup");
             },
             "the help window"},
            {"x",
             [&] { return !RowHas(6, "REGISTER VIEWER HELP") && RowHas(9, "Press F2 for Help"); },
             "the help window closed"},
            {kF9, [&] { return RowHas(7, "CONFIGURE THIS COMPUTER"); }, "F9 opens the port screen"},
            {"\x1b",
             [&] { return !RowHas(7, "CONFIGURE THIS COMPUTER") && RowHas(4, "REGSTR  HEX"); },
             "back in the viewer on the same link"},
            {"\x1b", [&] { return RowHas(4, "oNline"); }, "Escape leaves to the menu"},
            {"q", nullptr, "Quit"},
        });
    // Asks the simulator itself, since the screen could show an edited value that never reached
    // the device. Register 3 must have kept its preset.
    EXPECT_EQ(sim_.Holding(2), 0x8000);
    EXPECT_EQ(sim_.Holding(3), 0x1234);
}

TEST_F(ViewerTest, UnchangedValueIsNotWritten) {
    WriteSetup(TcpSetup());
    // While the editor holds the typed value (equal to the value read), the device's register
    // changes; a write would put the old value back.
    Run({"U/R"},
        {
            {"", [&] { return Row(5).starts_with("     1  0000"); }, "the table"},
            {"0000", [] { return true; }, "the same value typed"},
            {"\r", [&] { return Row(5).starts_with("     1  0055"); }, "no write after Enter",
             [&] {
                 // Written over the probe link, behind the viewer's back. Row 5 can show 0055 only
                 // after the viewer has read the register again.
                 uint16_t v = 0x55;
                 fieldbus::Write4X(sim_.probe, 1, 1, &v);
             }},
            {"\x1b", [&] { return RowHas(4, "oNline"); }, "the menu"},
            {"q", nullptr, "Quit"},
        });
    // Had Enter written the typed 0000, the register could have been put back to 0.
    EXPECT_EQ(sim_.Holding(1), 0x55);
}

TEST(ViewerBinaryTest, TextAndValue) {
    // Each hex digit becomes one group of four bits, highest first: A is 1010, 5 is 0101, C is
    // 1100 and 3 is 0011.
    EXPECT_EQ(veltsw::BinaryText(0xA5C3), "1010 0101 1100 0011");
}

}  // namespace
