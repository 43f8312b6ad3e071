// The register viewer on the in-memory console against the device simulator over Modbus TCP:
// keys go in as a script, the screen and the simulator's memory show what they did.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "fieldbus/link.h"
#include "kestrl/command_line.h"
#include "kestrl/interactive.h"
#include "probed_devsim.h"
#include "scripted_console.h"

using namespace kestrltest;

namespace {

// The fixture ties three parts together: the simulator process, the viewer run inside the test,
// and the scripted console standing in for the terminal. A test starts the simulator first, may
// preset its memory, then calls RunViewer once or more; each run blocks until the viewer has
// ended. Screen checks made after that see the final screen of the latest run.
class ViewerTest : public ::testing::Test {
  protected:
    // Extra arguments follow the dump switch, so a test can add refused registers, a reply delay
    // or a memory size to the simulator.
    void StartDevsim(std::vector<std::string> extra = {}) {
        // The random tag is drawn once per process and the test name is added to it, so test
        // processes running side by side do not share a dump file.
        static const std::string tag = std::to_string(std::random_device{}());
        dump_ = ::testing::TempDir() + "viewer_" + tag + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dump";
        std::vector<std::string> args = {"--dump", dump_};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim_.Start(args));
    }
    // The simulator is stopped before the removal because its dump is read only after a stop;
    // removing first could leave a file behind. Tests that used StopAndDump come through here with
    // a second Stop.
    void TearDown() override {
        sim_.Stop();
        if (!dump_.empty()) std::remove(dump_.c_str());
    }

    // Runs the viewer with the switches given, as KESTRL would after opening the connection.
    void RunViewer(std::vector<std::string> switches, std::vector<Step> steps) {
        std::vector<std::string> args = {"kestrl"};
        args.insert(args.end(), switches.begin(), switches.end());
        // argv points into the strings of args, so args must not grow or go away while the
        // pointers are in use.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // The options object is static and shared by all runs, so the assignment below puts the
        // defaults back. Without it a switch such as -M from one case would still be set in the
        // next.
        static kestrl::ViewerOptions o;
        o = kestrl::ViewerOptions();
        ASSERT_EQ(kestrl::ParseArguments(static_cast<int>(argv.size()), argv.data(), &o, stdout),
                  kestrl::kContinue);
        // The remaining setup depends on the parsed switches: the count is limited after parsing,
        // and the reply timeout set below is the one the options now hold.
        kestrl::LimitCount(&o);
        o.handle = fieldbus::OpenModbusTCP("127.0.0.1", static_cast<unsigned>(sim_.port), 1);
        ASSERT_NE(o.handle, nullptr);
        o.highestRegister = 65535;
        fieldbus::SetReplyTimeout(o.handle, o.replyTimeout);
        // A new console replaces that of the previous run and is kept in the fixture, so Text,
        // StyleAt and EverWritten still work once the viewer has returned.
        dev_ = std::make_unique<ScriptedConsole>(std::move(steps));
        // A run counts as good only if the viewer returns 1, the console recorded no failure, the
        // script was used up and the screen was closed again.
        EXPECT_EQ(kestrl::RunInteractiveOn(&o, dev_.get()), 1);
        EXPECT_EQ(dev_->failure(), "");
        EXPECT_TRUE(dev_->finished()) << "the screen ended before the script";
        EXPECT_FALSE(dev_->isOpen());
    }

    // Screen text, 1-based.
    std::string Text(int row, int column, int length) const {
        return dev_->Text(row - 1, column - 1, length);
    }
    bool Shows(int row, int column, const std::string& text) const {
        return Text(row, column, static_cast<int>(text.size())) == text;
    }
    // The tests expect style 1 on the table heading, 2 on the field under the cursor and on the
    // module name, and 0 on cells without either.
    int StyleAt(int row, int column) const { return dev_->StyleAt(row - 1, column - 1); }
    // The table has been drawn with this register on the first row.
    std::function<bool()> FirstRowIs(int reg) {
        // The condition is built before RunViewer creates the console, and reads dev_ only when it
        // is called. The register is captured by value because the condition outlives this call.
        return [this, reg] { return Text(5, 1, 6) == Pad(reg); };
    }
    // Right-aligns in six places, the width of the register column and of the MIN and MAX values:
    // 100 becomes three blanks and "100".
    static std::string Pad(int n) {
        char b[16];
        std::snprintf(b, sizeof b, "%6d", n);
        return b;
    }

    // Stops the simulator and returns its memory dump.
    std::string StopAndDump() {
        // The stop comes before the read, so that the file is complete when it is opened. A
        // nonzero exit status of the simulator fails the test.
        EXPECT_EQ(sim_.Stop(), 0);
        std::ifstream in(dump_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testsupport::ProbedDevsim sim_;
    // Empty until StartDevsim has run, which is how TearDown knows whether there is a file to
    // remove.
    std::string dump_;
    std::unique_ptr<ScriptedConsole> dev_;
};

// Checks one whole table row, the same word in each notation: 0xFFFE is 65534 unsigned and -2
// signed. The status word comes from 100 + 8192 = 8292.
TEST_F(ViewerTest, TitleRowsModuleIdAndTable) {
    StartDevsim();
    sim_.SetHolding(100, 0xFFFE);
    sim_.SetHolding(100 + 8192, 0xBEEF);  // the status word of register 100
    RunViewer({"-R100"}, {{"", [this] { return Shows(5, 1, "   100  FFFE   65534      -2  BEEF"); },
                           "first row"}});
    // The screen ended with the rows below the title cleared.
    EXPECT_TRUE(Shows(1, 30, "SY/MAX Register Viewer"));
    EXPECT_TRUE(Shows(2, 1, "Tessaly R&D"));
    EXPECT_TRUE(Shows(2, 71, "31Oct2011"));
    EXPECT_TRUE(Shows(3, 60, "VELT2-R RNIM/Modbus "));
    EXPECT_EQ(StyleAt(3, 60), 2);
    // The table filled these rows during the run, so blanks here show that closing the viewer
    // cleared them, while rows 1 to 3 kept their text.
    for (int row = 4; row <= 25; ++row)
        EXPECT_EQ(Text(row, 1, 80), std::string(80, ' ')) << row;
}

// Row 3 names a module of the family by its text, any other model by number, none by blanks.
TEST_F(ViewerTest, ModuleIdentification) {
    StartDevsim();
    // 0x1234 has no text and appears as decimal 4660. The last case gives a nonzero model together
    // with -S and still expects blanks, so the switch alone suppresses the name.
    struct Case {
        uint16_t model;
        std::vector<std::string> switches;
        std::string shown;
        int style;
    } cases[] = {
        {0x9995, {"-R1"}, "VELT2-R RNIM/Modbus ", 2},
        {0x1234, {"-R1"}, "Model 4660          ", 2},
        {0, {"-R1"}, std::string(20, ' '), 0},
        {0x9990, {"-R1", "-S"}, std::string(20, ' '), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The model number is taken from holding register 8188. It is set before each run because
        // the viewer is started anew for each case.
        sim_.SetHolding(8188, c.model);
        RunViewer(c.switches, {{"", FirstRowIs(1), "table"}});
        EXPECT_EQ(Text(3, 60, 20), c.shown);
        EXPECT_EQ(StyleAt(3, 60), c.style);
    }
}

// Without status the heading ends at column 35: that cell still has the heading style and column
// 36 does not. The STAT heading would otherwise stand at column 31.
TEST_F(ViewerTest, SuppressedStatusHasNoStatColumn) {
    StartDevsim();
    RunViewer({"-R1", "-S"}, {{"",
                               [this] {
                                   return Shows(4, 1, "REGSTR  HEX   UNSIGN  SIGNED       ") &&
                                          StyleAt(4, 35) == 1 && StyleAt(4, 36) == 0 &&
                                          Shows(5, 1, "     1  0000       0       0      ");
                               },
                               "table without status"}});
}

// The table has 20 rows, so a page is 10 registers. From 5, Page Up would give -5 and stops at 1;
// the next two Page Downs therefore count from 1 and reach 21, not 15.
TEST_F(ViewerTest, PageKeysMoveByHalfTheRowsAndStopAtRegisterOne) {
    StartDevsim();
    RunViewer({"-R5"}, {
                           {"", FirstRowIs(5), "start"},
                           {kPgDn, FirstRowIs(15), "page down"},
                           {kPgDn, FirstRowIs(25), "page down again"},
                           {kPgUp, FirstRowIs(15), "page up"},
                           {kPgUp, FirstRowIs(5), "page up again"},
                           {kPgUp, FirstRowIs(1), "page up stops at 1"},
                           {kPgDn + kPgDn, FirstRowIs(21), "down twice"},
                           {kHome, FirstRowIs(1), "home"},
                       });
}

// Down past the last row and Up above the first scroll the view; the value typed afterwards
// lands on the register the cursor shows.
TEST_F(ViewerTest, ScrollingAtTheEdges) {
    StartDevsim();
    // With 20 rows the view scrolls by 3, with 3 rows by 1. From register 1, the twentieth Down
    // leaves the last row: the view moves from 1 to 4 and the cursor is on 21. In the last case a
    // scroll of 3 would pass register 1, so the view stops there, and the second Up changes
    // nothing.
    struct Case {
        std::vector<std::string> switches;
        std::string keys;
        int firstShown, cursorRegister;
    } cases[] = {
        {{"-R1"}, Repeat(kDown, 20), 4, 21},
        {{"-R1", "-L3"}, Repeat(kDown, 3), 2, 4},
        {{"-R10"}, kUp, 7, 9},
        {{"-R10", "-L3"}, kUp, 9, 9},
        {{"-R2"}, kUp + kUp, 1, 1},
    };
    uint16_t value = 0xA000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.back() + " " + std::to_string(c.cursorRegister));
        // Each case types its own value, starting with A001. Two cases end on register 9, and a
        // repeated value would let the second pass on what the first had written.
        ++value;
        char typed[8];
        std::snprintf(typed, sizeof typed, "%04X", value);
        // The first table row is screen row 5. For first register 4 and cursor register 21 this
        // gives 5 + 21 - 4 = 22.
        const int cursorRow = 5 + c.cursorRegister - c.firstShown;
        RunViewer(c.switches,
                  {
                      {"", FirstRowIs(std::stoi(c.switches[0].substr(2))), "start"},
                      {c.keys,
                       [&] {
                           return Text(5, 1, 6) == Pad(c.firstShown) &&
                                  Text(cursorRow, 1, 6) == Pad(c.cursorRegister) &&
                                  StyleAt(cursorRow, 9) == 2;
                       },
                       "moved"},
                      {typed + kEnter, [&] { return sim_.Holding(c.cursorRegister) == value; },
                       "written"},
                  });
        if (HasFailure()) return;  // each further case would wait out its bound too
    }
}

// Enter writes 0x1234, shown as 4660 after the read back, and leaves the cursor on the row. The
// second value is on the screen but not yet entered when Escape ends the viewer, so it must not
// reach register 101.
TEST_F(ViewerTest, HexValueWrittenWithEnterAndNotWithEscape) {
    StartDevsim();
    RunViewer(
        {"-R100"},
        {
            {"", FirstRowIs(100), "start"},
            {"1234" + kEnter, [this] { return Shows(5, 9, "1234    4660") && StyleAt(5, 9) == 2; },
             "written and read back, cursor in place"},
            {kDown + "5678", [this] { return Shows(6, 9, "5678  ") && StyleAt(6, 9) == 2; },
             "typing"},
            {kEscape, nullptr, "escape"},
        });
    // The dump is searched for decimal values with the newline included, so that 4660 cannot match
    // the start of a longer number.
    const std::string dump = StopAndDump();
    EXPECT_NE(dump.find("4x:100=4660\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("4x:101="), std::string::npos) << dump;
}

// The cursor starts in the hex column and keeps its column after Enter. One Right leads to
// unsigned, where 70000 is stored as 70000 - 65536 = 4464; a second leads to signed, where -2 is
// stored as 0xFFFE. Three Lefts then lead to the register column.
TEST_F(ViewerTest, ColumnsConvertTypedNumbers) {
    StartDevsim();
    RunViewer({"-R200"},
              {
                  {"", FirstRowIs(200), "start"},
                  {kRight + "70000" + kEnter, [this] { return sim_.Holding(200) == 70000 % 65536; },
                   "unsigned modulo 65536"},
                  {kDown + kRight + "-2" + kEnter, [this] { return sim_.Holding(201) == 0xFFFE; },
                   "signed"},
                  {kLeft + kLeft + kLeft + "300" + kEnter, FirstRowIs(299),
                   "register column moves the view"},
              });
}

// With -X the number in -R is read as hex too: -R10 opens on 0x0010, which is 16. Typing 100 with
// the cursor on the second row puts 0x0100 there and 0x00FF above it.
TEST_F(ViewerTest, HexRegisterNumbersAreShownAndTypedInHex) {
    StartDevsim();
    RunViewer({"-X", "-R10"},
              {
                  {"", [this] { return Shows(5, 1, " 0010 "); }, "start"},
                  {kDown + kLeft + "100" + kEnter,
                   [this] { return Shows(5, 1, " 00FF ") && Shows(6, 1, " 0100 "); },
                   "register 0x100 on the cursor row"},
              });
}

// Coils arrive packed; the table shows one point a row, and a typed 1 sets the coil.
TEST_F(ViewerTest, CoilsShowOnePointARow) {
    StartDevsim();
    // 0xFF00 is the Modbus value for switching a single coil on.
    uint16_t on = 0xFF00;
    // Point n stands on screen row n + 4, so these three are rows 7, 14 and 21. Modbus packs eight
    // coils to a byte, so they lie in three different bytes, and the unset neighbours checked
    // below would reveal a shift in unpacking.
    ASSERT_EQ(fieldbus::Write0X(sim_.probe, 3, 1, &on), 1);
    ASSERT_EQ(fieldbus::Write0X(sim_.probe, 10, 1, &on), 1);
    ASSERT_EQ(fieldbus::Write0X(sim_.probe, 17, 1, &on), 1);
    // Reads the coil back over the probe's own connection, so the check does not rely on what the
    // viewer displays.
    auto coil = [this](unsigned n) {
        uint16_t w = 0;
        EXPECT_EQ(fieldbus::Read0X(sim_.probe, n, 1, &w), 1);
        return w != 0;
    };
    RunViewer({"-0"}, {
                          {"",
                           [this] {
                               return Shows(5, 9, "0000") && Shows(7, 9, "0001") &&
                                      Shows(8, 9, "0000") && Shows(14, 9, "0001") &&
                                      Shows(21, 9, "0001") && Shows(22, 9, "0000");
                           },
                           "points 3, 10 and 17 on"},
                          {Repeat(kDown, 4) + "1" + kEnter, [&] { return coil(5); }, "coil 5 set"},
                      });
    EXPECT_TRUE(Text(5, 31, 4) == "    ");  // no status words for coils
}

// With -M, Down adds the next row to the block instead of writing the value left behind. Both rows
// have the cursor style while the block is open, and Enter sends 0x11 and 0x22 together.
TEST_F(ViewerTest, MultiRegisterWriteGoesOutAsOneBlock) {
    StartDevsim();
    RunViewer({"-R100", "-M"},
              {
                  {"", FirstRowIs(100), "start"},
                  {"11" + kDown,
                   [this] {
                       return Shows(5, 9, "0011") && StyleAt(5, 9) == 2 && StyleAt(6, 9) == 2 &&
                              sim_.Holding(100) == 0;
                   },
                   "a block of two rows shows the pending value, nothing written yet"},
                  {"22" + kEnter,
                   [this] { return sim_.Holding(100) == 0x11 && sim_.Holding(101) == 0x22; },
                   "block written"},
              });
}

// Escape leaves a block being built without writing any of it, whichever way it grew.
TEST_F(ViewerTest, EscapeDropsAPendingBlock) {
    StartDevsim();
    // The first case grows the block downwards from register 100, the second moves to 101 first
    // and grows it upwards. Both cover registers 100 and 101, so the same two checks serve for
    // both.
    struct Case {
        std::string before, move;
        int pendingRow, typingRow;  // rows of the first and the second typed value
    } cases[] = {{"", kDown, 5, 6}, {kDown, kUp, 6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move == kDown ? "down" : "up");
        RunViewer({"-R100", "-M"},
                  {
                      {"", FirstRowIs(100), "start"},
                      {c.before + "11" + c.move, [&] { return Shows(c.pendingRow, 9, "0011"); },
                       "block pending"},
                      {"22", [&] { return Shows(c.typingRow, 9, "22"); }, "second value typed"},
                      {kEscape, nullptr, "escape"},
                  });
        if (HasFailure()) return;
        EXPECT_EQ(sim_.Holding(100), 0);
        EXPECT_EQ(sim_.Holding(101), 0);
    }
}

// Register 101 refuses every request: one block write of 100..101 leaves 100 alone, while
// single writes put the first value in at once.
TEST_F(ViewerTest, BlockWriteIsOneRequest) {
    StartDevsim({"--exception", "101=2"});
    // With -M the block includes the refused register 101 and fails as a whole, leaving 100 at 0.
    // Without it, Down writes 0x11 to 100 at once and only the later write to 101 is refused.
    struct Case {
        std::vector<std::string> switches;
        uint16_t expected;
    } cases[] = {{{"-R100", "-L2", "-M"}, 0}, {{"-R100", "-L2"}, 0x11}};
    for (const Case& c : cases) {
        // Register 100 is cleared before each run so that a nonzero value can only come from the
        // run being checked.
        sim_.SetHolding(100, 0);
        RunViewer(c.switches,
                  {
                      {"", [this] { return Shows(5, 9, "ERROR") && Text(24, 40, 5) != "     "; },
                       "failed read shown"},
                      {"11" + kDown + "22" + kEnter, [this] { return Shows(6, 9, "ERROR"); },
                       "edit ended"},
                  });
        EXPECT_EQ(sim_.Holding(100), c.expected) << c.switches.size();
    }
}

TEST_F(ViewerTest, MinimumAndMaximumFollowTheSignedValuesAndZResets) {
    StartDevsim();
    sim_.SetHolding(50, 5);
    // Returns a condition for the first row with both limits captured by value, since the console
    // calls it after this lambda has returned.
    auto minMax = [this](int low, int high) {
        return [this, low, high] { return Shows(5, 40, Pad(low)) && Shows(5, 50, Pad(high)); };
    };
    // The limits start from the first value read, not from 0. 0xFFFD counts as -3 and lowers the
    // minimum; taken as unsigned it would be 65533 and raise the maximum. Z starts both again from
    // the current value, 7.
    RunViewer({"-R50", "-K"},
              {
                  {"", minMax(5, 5), "first values"},
                  {"", minMax(-3, 5), "lower", [this] { sim_.SetHolding(50, 0xFFFD); }},
                  {"", minMax(-3, 7), "higher", [this] { sim_.SetHolding(50, 7); }},
                  {"Z", minMax(7, 7), "reset"},
              });
}

// Extended memory has a record 0, so Page Up from 3 stops at 0 where the other views stop at 1.
// The dump names the file and the record: 0xBEEF in record 0 of file 3 appears as 6x:3:0=48879.
TEST_F(ViewerTest, ExtendedMemoryViewStartsAtRegisterZero) {
    StartDevsim();
    RunViewer({"-63", "-R3"},
              {
                  {"", FirstRowIs(3), "start"},
                  {kPgUp, FirstRowIs(0), "page up to 0"},
                  {"BEEF" + kEnter, [this] { return Shows(5, 9, "BEEF"); }, "written to record 0"},
              });
    EXPECT_EQ(Text(5, 31, 4), "    ");  // no status words for extended memory
    const std::string dump = StopAndDump();
    EXPECT_NE(dump.find("6x:3:0=48879\n"), std::string::npos) << dump;
}

// Twenty rows ending at 65535 start at 65516, so the requested 65530 is on row 5 + 14 = 19. Page
// Down cannot move the view any further and takes the cursor to row 24 instead. The values written
// prove that the cursor row and the register address agree.
TEST_F(ViewerTest, ViewClampsAtTheHighestRegister) {
    StartDevsim();
    RunViewer({"-R65530"},
              {
                  {"",
                   [this] {
                       return Shows(5, 1, " 65516") && Shows(24, 1, " 65535") &&
                              StyleAt(19, 9) == 2;
                   },
                   "clamped at the start, the cursor on the register asked for"},
                  {"", [this] { return Shows(5, 31, "    ") && Shows(5, 9, "0000"); },
                   "no status beyond the last"},
                  {"4321" + kEnter, [this] { return sim_.Holding(65530) == 0x4321; }, "written"},
                  {kPgDn, [this] { return Shows(5, 1, " 65516") && StyleAt(24, 9) == 2; },
                   "still clamped, the cursor on the last row"},
                  {"5678" + kEnter, [this] { return sim_.Holding(65535) == 0x5678; },
                   "written to the highest register"},
              });
}

// The second Page Down aims at 65520, but the view stops at 65516. The cursor stays on 65520, now
// row 9, and three Downs bring it to 65523 on row 12. A cursor kept on its screen row would write
// to the wrong register.
TEST_F(ViewerTest, PageDownNearTheHighestKeepsTheCursorRegister) {
    StartDevsim();
    RunViewer({"-R65500"},
              {
                  {"", FirstRowIs(65500), "start"},
                  {kPgDn, [this] { return Shows(5, 1, " 65510"); }, "page down"},
                  {kPgDn + Repeat(kDown, 3),
                   [this] { return Shows(5, 1, " 65516") && StyleAt(12, 9) == 2; },
                   "clamped, the cursor moved with the view"},
                  {"7777" + kEnter, [this] { return sim_.Holding(65523) == 0x7777; }, "written"},
              });
}

TEST_F(ViewerTest, FailedReadsTrapInTheErrorBoxUntilF10) {
    StartDevsim({"--exception", "1-300=2"});
    uint16_t w = 0;
    // The probe makes a request that is refused in the same way, so the expected text is the
    // library's own message and need not be spelled out here.
    ASSERT_EQ(fieldbus::Read4X(sim_.probe, 100, 1, &w), 0);
    const std::string message = fieldbus::LinkErrorText(sim_.probe);
    RunViewer({"-R100", "-T"}, {
                                   {"",
                                    [&] {
                                        return Text(22, 1, 80).find("ERROR") != std::string::npos &&
                                               Text(23, 1, 80).find(message) != std::string::npos &&
                                               Shows(5, 9, "ERROR");
                                    },
                                    "error box"},
                                   // Closed, the box leaves the rows it covered as they were.
                                   {kF10,
                                    [this] {
                                        bool clean = true;
                                        // The box covered rows 22 to 24. Each must again show its
                                        // ERROR cell and be blank from column 36 to 80, so a
                                        // leftover border or message would be noticed.
                                        for (int row = 22; row <= 24; ++row)
                                            clean = clean && Shows(row, 9, "ERROR") &&
                                                    Text(row, 36, 45) == std::string(45, ' ');
                                        return clean;
                                    },
                                    "acknowledged"},
                                   {kEscape, nullptr, "leave during a read", nullptr, true},
                               });
}

// Each reply takes 200 ms, which leaves time for Escape to arrive while a read is outstanding.
TEST_F(ViewerTest, EscapeDuringASlowReadLeavesACleanScreen) {
    StartDevsim({"--delay", "200"});
    RunViewer({"-R100", "-S"}, {
                                   {"", FirstRowIs(100), "start"},
                                   {kEscape, nullptr, "escape", nullptr, true},
                               });
    // The notice is looked for in everything ever written, because the final screen checked below
    // must no longer contain it.
    EXPECT_TRUE(dev_->EverWritten("Exiting..."));
    for (int row = 4; row <= 25; ++row)
        EXPECT_EQ(Text(row, 1, 80), std::string(80, ' ')) << row;
    const std::string dump = StopAndDump();
    EXPECT_EQ(dump.find("4x:100="), std::string::npos) << dump;
}

}  // namespace

namespace {

// A row whose read failed has no value: Enter alone writes nothing there (not what the row
// held in an earlier view), its field opens empty, and a typed value is still written.
TEST_F(ViewerTest, RowsOfAFailedReadHaveNoValueToWrite) {
    // Only 30 to 40 are refused, but the view 21 to 40 is read as a whole and so every row fails.
    // Registers 21 and 22 still accept writes on their own, so a wrongly sent value would be
    // stored and noticed.
    StartDevsim({"--exception", "30-40=2"});
    // Register 1 is on the first row before paging, the row that later belongs to 21. If Enter
    // used the old row contents, 0x1234 would turn up in register 21.
    sim_.SetHolding(1, 0x1234);
    // A nonzero start value also reveals a write of 0 from the empty field.
    sim_.SetHolding(22, 0x0BAD);
    RunViewer(
        {"-R1", "-S"},
        {
            {"", [this] { return Shows(5, 9, "1234"); }, "start"},
            {kPgDn + kPgDn, [this] { return Shows(5, 1, "    21") && Shows(5, 9, "ERROR"); },
             "every row failed"},
            {kEnter, [this] { return Shows(5, 9, "ERROR"); }, "enter on a failed row"},
            {kDown + kEnter, [this] { return Shows(6, 9, "ERROR") && sim_.Holding(22) == 0x0BAD; },
             "enter on the next"},
            {kRight + kRight + kEnter,
             [this] { return Shows(6, 9, "ERROR") && sim_.Holding(22) == 0x0BAD; },
             "enter in the signed column"},
            {"77" + kEnter, [this] { return sim_.Holding(22) == 77; }, "typed value written"},
        });
    // Checked after the run, when any write caused by the first Enter has had time to arrive.
    EXPECT_EQ(sim_.Holding(21), 0);
}

// A block whose middle row has no value goes out as two writes, each of its own rows and
// values: the device refuses only 30, which fails every read of the view.
TEST_F(ViewerTest, ABlockWithARowWithoutValueIsWrittenAroundIt) {
    StartDevsim({"--exception", "30=2"});
    RunViewer({"-R29", "-M"},
              {
                  {"", [this] { return Shows(5, 9, "ERROR"); }, "every row failed"},
                  // The failed reads draw ERROR over the pending rows: only the writes show.
                  {"11" + kDown + kDown + "33" + kEnter, [this] { return sim_.Holding(31) != 0; },
                   "block written"},
              });
    EXPECT_EQ(sim_.Holding(29), 0x11);
    EXPECT_EQ(sim_.Holding(31), 0x33);
}

// Status words whose address would pass 65535 are not read: they show blank, the others are
// read and shown, and no error box opens for the missing ones.
TEST_F(ViewerTest, StatusWordsBeyondTheLastRegisterAreBlank) {
    // The status word of 57326 is at 57326 + 8192 = 65518. Row 22 holds 57343, whose status word
    // is at 65535, the last address; rows 23 and 24 would need 65536 and 65537. With -T a failed
    // status read would open the error box.
    StartDevsim();
    sim_.SetHolding(65518, 0xBEEF);
    sim_.SetHolding(65535, 0x1234);
    RunViewer({"-R57326", "-T"}, {{"",
                                   [this] {
                                       return Shows(5, 31, "BEEF") && Shows(22, 31, "1234") &&
                                              Shows(23, 31, "    ") && Shows(24, 31, "    ");
                                   },
                                   "status words"}});
    EXPECT_FALSE(dev_->EverWritten("ERROR"));
}

// While the viewer waits for slow replies the spinner steps at most every 100 ms, not at every
// 10 ms step of the wait.
TEST_F(ViewerTest, SpinnerStepsAtMostTenTimesASecond) {
    StartDevsim({"--delay", "100"});
    // The clock starts before the viewer is set up, so the measured time covers the whole run and
    // the limit below is, if anything, generous.
    const auto start = std::chrono::steady_clock::now();
    int cycles = 0;
    // The condition ignores the screen and becomes true on its 51st call, which keeps the viewer
    // reading for a while.
    RunViewer({"-R1", "-S"}, {{"", [&] { return ++cycles > 50; }, "some cycles of slow reads"}});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_GT(dev_->spinnerDraws(), 0);
    // One step for each full 100 ms, plus 2 for the partial intervals at either end. A run of 5000
    // ms allows 52 draws, while a step every 10 ms would make about 500.
    EXPECT_LE(dev_->spinnerDraws(), ms / 100 + 2) << "over " << ms << " ms";
}

}  // namespace

namespace {

// --float adds a column at 60 of each register and the next in the order given; the last row
// takes the register after the view. 3.1415927 is 0x40490FDB and -2.5 is 0xC0200000 as floats.
TEST_F(ViewerTest, FloatColumnReadsEachRegisterAndTheNextInTheOrderGiven) {
    StartDevsim();
    // Letters A to D name the bytes from the highest to the lowest. For 0x40490FDB, CDAB swaps the
    // two words, BADC swaps the bytes inside each word, and DCBA does both.
    struct Case {
        std::string order;
        uint16_t pi[2], minus[2];
    } cases[] = {
        {"ABCD", {0x4049, 0x0FDB}, {0xC020, 0x0000}},
        {"CDAB", {0x0FDB, 0x4049}, {0x0000, 0xC020}},
        {"BADC", {0x4940, 0xDB0F}, {0x20C0, 0x0000}},
        {"DCBA", {0xDB0F, 0x4940}, {0x0000, 0x20C0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        sim_.SetHolding(100, c.pi[0]);
        sim_.SetHolding(101, c.pi[1]);
        // The view covers 100 to 119, so the value on row 24 needs register 120, which has no row
        // of its own.
        sim_.SetHolding(119, c.minus[0]);
        sim_.SetHolding(120, c.minus[1]);
        RunViewer({"-R100", "--float", "--order=" + c.order},
                  {{"",
                    [&] {
                        return Shows(4, 60, "         FLOAT " + c.order) && StyleAt(4, 60) == 1 &&
                               Shows(5, 60, "     3.1415927      ") &&
                               Shows(24, 60, "          -2.5      ");
                    },
                    "float column"}});
        if (HasFailure()) return;
    }
    // The help text gives way to the column.
    EXPECT_FALSE(dev_->EverWritten("Up and Down arrows to select register,"));
}

// The existing columns keep their places and texts beside the column, MIN and MAX included;
// the column follows the device's values as they change.
TEST_F(ViewerTest, Int32ColumnBesideTheOthers) {
    StartDevsim();
    sim_.SetHolding(50, 0xFFFF);
    sim_.SetHolding(51, 0xFFFE);
    sim_.SetHolding(50 + 8192, 0);
    // Cuts the blanks from both ends of the cell, so these checks compare the number without
    // regard to its place in the column.
    auto wide = [this](int row) {
        std::string cell = Text(row, 60, 20);
        return cell.substr(cell.find_first_not_of(' '),
                           cell.find_last_not_of(' ') - cell.find_first_not_of(' ') + 1);
    };
    // Neighbouring rows share a register: 0xFFFF and 0xFFFE at 50 and 51 make -2, while 0xFFFE and
    // the 0 at 52 make 0xFFFE0000, or -131072. The change then gives 0x80000000, the smallest
    // 32-bit value, and 0 on the row below.
    RunViewer({"-R50", "--int32", "-K"},
              {
                  {"",
                   [&] {
                       return Shows(4, 1,
                                    "REGSTR  HEX   UNSIGN  SIGNED  STAT        MIN       MAX    "
                                    "         INT32 ABCD ") &&
                              Shows(5, 1,
                                    "    50  FFFF   65535      -1  0000         -1        -1  "
                                    "              -2") &&
                              wide(6) == "-131072";
                   },
                   "int32 column"},
                  {"", [&] { return wide(5) == "-2147483648" && wide(6) == "0"; }, "changed",
                   [this] {
                       sim_.SetHolding(50, 0x8000);
                       sim_.SetHolding(51, 0);
                   }},
              });
}

// A device whose registers end with the view refuses the register after it: the view is then
// read alone, the last row's value shows blank, and no error is shown. A failed read blanks
// the column beside the rows' "ERROR".
TEST_F(ViewerTest, WideColumnWhenTheRegisterAfterTheViewIsMissing) {
    // Registers end at 120, the last row of the view from 101. Row 23 combines 119 and 120 to
    // 0x12345678 = 305419896, and row 24 would need 121. Two Page Ups lead to 81 to 100, where the
    // refused 90 fails the whole read.
    StartDevsim({"--size", "120", "--exception", "90=2"});
    sim_.SetHolding(119, 0x1234);
    sim_.SetHolding(120, 0x5678);
    RunViewer(
        {"-R101", "-S", "--int32"},
        {
            {"",
             [this] {
                 return Shows(24, 9, "5678") && Shows(23, 60, "     305419896") &&
                        Text(24, 60, 20) == std::string(20, ' ') && !dev_->EverWritten("ERROR");
             },
             "last row blank, no error"},
            {kPgUp + kPgUp,
             [this] { return Shows(5, 9, "ERROR") && Text(5, 60, 20) == std::string(20, ' '); },
             "failed read"},
        });
}

}  // namespace
