/*
 * Checks how a station's memory is filled and saved, and how the command line becomes settings.
 * Text lines are loaded into a Station, looked up in its units' arrays and dumped again, first
 * through string streams and then through real files, where bad paths and failed writes come in.
 * Register numbers in the text count from 1 while the arrays count from 0, so many checks subtract
 * one. The command line tests parse argument lists into a fresh Options and compare single fields,
 * or expect a refusal. The tests share no state, and those that need files make their own
 * directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tools/devsim/memory_file.h"
#include "tools/devsim/options.h"
#include "tools/devsim/station.h"

using namespace devsim;

namespace {

TEST(FixedRegisters, IdentifyAsVelt2AndHoldConfigurationDefaults) {
    UnitMemory m;
    InstallFixedRegisters(m, Identity{});
    std::string text;
    // Ten registers hold 20 characters, two in each with the first in the high byte. The expected
    // text is exactly that long, counting its final space.
    for (int r = 8177; r <= 8186; ++r) {
        text += static_cast<char>(m.holding[r - 1] >> 8);
        text += static_cast<char>(m.holding[r - 1] & 0xFF);
    }
    EXPECT_EQ(text, "VELT2-R RNIM/Modbus ");
    EXPECT_EQ(m.holding[8188 - 1], 0x9990);
    EXPECT_EQ(m.holding[8176 - 1], 0x8001);
    struct {
        int reg;
        uint16_t value;
    } defaults[] = {{8035, 1},  {8036, 13}, {8038, 2},    {8042, 10},
                    {8068, 13}, {8070, 2},  {8074, 1000}, {8095, 8188}};
    for (const auto& d : defaults)
        EXPECT_EQ(m.holding[d.reg - 1], d.value) << d.reg;

    Identity other;
    other.text = "VELT2-T UNI-TELWAY/ASCII TOO LONG";
    other.model = 0x1234;
    // Installing again over the same memory must replace the earlier identity.
    InstallFixedRegisters(m, other);
    // Register 8186 is the last of the ten and holds characters 19 and 20 of the text, here the
    // slash and the A of ASCII.
    EXPECT_EQ(m.holding[8186 - 1], ('/' << 8) | 'A') << "cut at 20 characters";
    EXPECT_EQ(m.holding[8188 - 1], 0x1234);
}

TEST(MemoryFile, LoadsEveryKindAndDumpsWhatLoadsBack) {
    Station station({1, 2}, false, HandlerOptions{});
    // Lines without a unit prefix go to the first unit, and u2: picks the second. The input also
    // covers a comment line, a trailing comment, a blank line and a hex value.
    std::istringstream in(
        "# initial memory\n"
        "0x:1=1\n"
        "1x:65536=1\n"
        "3x:10=0x1234   # hex\n"
        "4x:8174=52171\n"
        "\n"
        "6x:60600:9999=7\n"
        "u2:4x:1=42\n");
    std::string error;
    ASSERT_TRUE(LoadMemoryText(in, station, &error)) << error;
    UnitMemory& one = *station.units()[0].memory;
    UnitMemory& two = *station.units()[1].memory;
    EXPECT_EQ(one.coils[0], 1);
    EXPECT_EQ(one.inputs[65535], 1);
    EXPECT_EQ(one.inputRegs[9], 0x1234);
    EXPECT_EQ(one.holding[8173], 52171);
    // File and record numbers are used as written, without the shift by one that the other kinds
    // have.
    EXPECT_EQ(one.FileRecord(60600, 9999), 7);
    EXPECT_EQ(two.holding[0], 42);
    EXPECT_EQ(one.holding[0], 0);

    std::ostringstream dump;
    DumpMemoryText(dump, station);
    // The dump lists only cells that are not zero, in decimal, so 0x1234 comes back as 4660. Two
    // separate memories make the unit prefix necessary.
    EXPECT_EQ(dump.str(),
              "u1:0x:1=1\nu1:1x:65536=1\nu1:3x:10=4660\nu1:4x:8174=52171\n"
              "u1:6x:60600:9999=7\nu2:4x:1=42\n");
    Station copy({1, 2}, false, HandlerOptions{});
    std::istringstream back(dump.str());
    ASSERT_TRUE(LoadMemoryText(back, copy, &error)) << error;
    // Comparing the two dumps covers every cell at once, including any that the second load might
    // have set by mistake.
    std::ostringstream again;
    DumpMemoryText(again, copy);
    EXPECT_EQ(again.str(), dump.str());
}

TEST(MemoryFile, BadLinesAreReportedWithTheirNumber) {
    Station station({1}, false, HandlerOptions{});
    // Between them the lines cover numbers outside 1 to 65536, values too large for a register or
    // a coil, an unknown kind, a missing value, trailing text, a record past 9999, a unit the
    // station lacks and a number with no kind.
    const char* bad[] = {"4x:0=1", "4x:65537=1", "4x:1=65536",   "0x:1=2",    "5x:1=1",
                         "4x:1",   "4x:1=1x",    "6x:1:10000=1", "u9:4x:1=1", "40001=1"};
    for (const char* line : bad) {
        std::istringstream in(std::string("4x:2=2\n") + line + "\n");
        std::string error;
        EXPECT_FALSE(LoadMemoryText(in, station, &error)) << line;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

// A file that is not a memory file stops the load with the file, the line and the reason, and
// nothing of the refused line is taken.
TEST(MemoryFile, UnreadableAndMalformedFilesStopTheLoad) {
    const std::string dir =
        ::testing::TempDir() + "devsim_load_" + std::to_string(std::random_device{}());
    // The random number in the name keeps runs at the same time out of each other's files.
    std::filesystem::create_directory(dir);
    // The first case passes its length, 17, because a string built from the bare literal would end
    // at the NUL: 8 characters, the NUL, 7 more and the newline.
    const struct {
        const char* what;
        std::string content;  // empty: the path is used as it is
        std::string path;
        const char* reason;
    } cases[] = {
        {"NUL and text after the value", std::string("4x:100=1\0garbage\n", 17), "", "line 1: "},
        {"a second number", "4x:1=1\n4x:100=1 2\n", "", "line 2: unexpected text after"},
        {"a line too long", "4x:100=1" + std::string(300, ' ') + "\n", "", "line 1: longer"},
        {"a directory", "", dir, "is a directory"},
        {"an endless device", "", "/dev/zero", "is not a regular file"},
        {"a missing file", "", dir + "/missing", "No such file"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        if (path.empty()) {
            path = dir + "/load.txt";
            // The stream is a temporary, closed at the end of this statement, so the content is on
            // file before the load opens it. Binary mode keeps the bytes as given.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        }
        Station station({1}, false, HandlerOptions{});
        std::string error;
        EXPECT_FALSE(LoadMemoryFile(path, station, &error)) << c.what;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // Index 99 is register 4x:100, the one that the refused lines try to set.
        EXPECT_EQ(station.units()[0].memory->holding[99], 0) << c.what;
    }
    std::filesystem::remove_all(dir);
}

// The dump's place is checked before anything is served: what a rename cannot replace, or a
// directory that cannot be written, is refused with its reason.
TEST(MemoryFile, DumpPathIsCheckedAndAFailedDumpKeepsThePreviousFile) {
    const std::string dir =
        ::testing::TempDir() + "devsim_dump_" + std::to_string(std::random_device{}());
    std::filesystem::create_directory(dir);
    // One path lies in a directory that does not exist, one is a device and one is itself a
    // directory.
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {
        {"/nonexistent/x", "No such file"},
        {"/dev/full", "not a regular file"},
        {dir, "Is a directory"},
    };
    std::string error;
    for (const auto& r : refused) {
        EXPECT_FALSE(CheckDumpFile(r.path, &error)) << r.path;
        EXPECT_NE(error.find(r.path + ": " + r.reason), std::string::npos) << error;
    }
    const std::string dump = dir + "/memory.txt";
    ASSERT_TRUE(CheckDumpFile(dump, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(dump + ".tmp")) << "the check leaves nothing behind";

    Station station({1}, false, HandlerOptions{});
    station.units()[0].memory->holding[4] = 5;
    ASSERT_TRUE(DumpMemoryFile(dump, station, &error)) << error;
    // A directory where the temporary file goes makes the next dump fail; the first stays.
    std::filesystem::create_directory(dump + ".tmp");
    station.units()[0].memory->holding[4] = 6;
    // This dump must fail while the memory already holds 6, so that the file's content shows which
    // dump it came from.
    EXPECT_FALSE(DumpMemoryFile(dump, station, &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    std::ifstream in(dump);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Index 4 is written as register 5. The value is still that of the first dump, and a station
    // with one unit writes no unit prefix.
    EXPECT_EQ(text, "4x:5=5\n");
    std::filesystem::remove_all(dir);
}

TEST(MemoryFile, SharedUnitsDumpWithoutPrefix) {
    Station station({1, 2}, true, HandlerOptions{});
    // Both unit numbers lead to the same memory, so a value loaded through unit 2 belongs to unit
    // 1 as well and is dumped once.
    EXPECT_EQ(station.Find(1, false), station.Find(2, false));
    std::istringstream in("u2:4x:5=5\n");
    std::string error;
    ASSERT_TRUE(LoadMemoryText(in, station, &error));
    std::ostringstream dump;
    DumpMemoryText(dump, station);
    EXPECT_EQ(dump.str(), "4x:5=5\n");
}

TEST(CommandLine, ListenersUnitsAndFaults) {
    Options o;
    std::string error;
    // The list starts with the first option, without a program name. --line-rate takes no value,
    // so it can stand last.
    ASSERT_TRUE(ParseOptions({"--tcp",         "1502", "--rtu-tcp",      "0.0.0.0:1503",
                              "--rtu",         "pty",  "--unit",         "3",
                              "--unit",        "4",    "--exception",    "100-110=4",
                              "--exception",   "7=2",  "--drop-every",   "3",
                              "--parity",      "none", "--idle-timeout", "30",
                              "--max-records", "500",  "--line-rate"},
                             &o, &error))
        << error;
    ASSERT_EQ(o.listen.size(), 3u);
    // A port given without an address listens on the loopback address only.
    EXPECT_EQ(o.listen[0].address, "127.0.0.1");
    EXPECT_EQ(o.listen[0].port, 1502);
    EXPECT_EQ(o.listen[1].protocol, Protocol::kRtuOverTcp);
    EXPECT_EQ(o.listen[1].address, "0.0.0.0");
    EXPECT_EQ(o.listen[2].device, "pty");
    EXPECT_EQ(o.units, (std::vector<uint8_t>{3, 4}));
    ASSERT_EQ(o.handler.faults.size(), 2u) << "each --exception adds a range";
    EXPECT_EQ(o.handler.faults[0].first, 100u);
    EXPECT_EQ(o.handler.faults[0].last, 110u);
    EXPECT_EQ(o.handler.faults[0].code, 4);
    // A single number stands for a range of one register, so first and last are equal.
    EXPECT_EQ(o.handler.faults[1].first, 7u);
    EXPECT_EQ(o.handler.faults[1].last, 7u);
    EXPECT_EQ(o.handler.faults[1].code, 2);
    // The option is given in seconds and kept in milliseconds.
    EXPECT_EQ(o.limits.idleTimeoutMs, 30000);
    EXPECT_EQ(o.handler.recordLimit, 500u);
    EXPECT_TRUE(o.lineRate);
    EXPECT_EQ(o.faults.dropEvery, 3u);
    EXPECT_EQ(o.line.parity, platform::Parity::kNone);

    // A fresh Options keeps the listeners and faults of the first command line out of these
    // checks.
    Options l;
    ASSERT_TRUE(
        ParseOptions({"--symax", "/dev/ttyUSB0", "--gateway", "pty", "--drop", "12", "--symax-crc",
                      "--no-ack", "--nak-every", "2", "--syn-every", "3", "--garble-every", "4"},
                     &l, &error))
        << error;
    ASSERT_EQ(l.listen.size(), 2u);
    EXPECT_EQ(l.listen[0].protocol, Protocol::kSymax);
    EXPECT_EQ(l.listen[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(l.listen[1].protocol, Protocol::kGateway);
    EXPECT_EQ(l.symax.drop, 12);
    EXPECT_TRUE(l.symax.crc);
    EXPECT_TRUE(l.faults.noAck);
    EXPECT_EQ(l.faults.nakEvery, 2u);
    EXPECT_EQ(l.faults.synEvery, 3u);
    EXPECT_EQ(l.faults.garbleEvery, 4u);

    // The empty list fails because it names no listener. Other entries break a limit, such as drop
    // 256, port 70000, unit 0 or a range running backwards, and some use --nak-every, --syn-every
    // or --no-ack without a --symax line. The last one lacks the value its option needs.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--symax", "pty", "--drop", "256"},
        {"--symax", "pty", "--nak-every", "0"},
        {"--gateway", "pty", "--no-ack"},
        {"--tcp", "1502", "--nak-every", "2"},
        {"--rtu", "pty", "--syn-every", "2"},
        {"--tcp", "70000"},
        {"--tcp", "1502", "--unit", "0"},
        {"--tcp", "1502", "--exception", "10-5=2"},
        {"--tcp", "1502", "--exception", "10=0"},
        {"--tcp", "1502", "--parity", "mark"},
        {"--tcp", "1502", "--frobnicate", "1"},
        {"--tcp"},
    };
    for (const auto& args : bad) {
        Options x;
        // back() must not be called on an empty vector, and the first entry is one.
        EXPECT_FALSE(ParseOptions(args, &x, &error)) << (args.empty() ? "" : args.back());
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    // The space after --rtu, --symax and --drop matters: without it, --rtu-tcp, --symax-crc and
    // --drop-every would satisfy the search even if the shorter option were missing from the help.
    for (const char* flag :
         {"--tcp",        "--rtu-tcp",       "--rtu ",      "--ascii",        "--unit",
          "--shared",     "--size",          "--ident",     "--model",        "--load",
          "--dump",       "--baud",          "--parity",    "--stop-bits",    "--delay",
          "--drop-every", "--corrupt-every", "--exception", "--close-after",  "--help",
          "--symax ",     "--gateway",       "--drop ",     "--symax-crc",    "--garble-every",
          "--nak-every",  "--syn-every",     "--no-ack",    "--idle-timeout", "--max-records",
          "--line-rate"})
        EXPECT_NE(std::string(HelpText()).find(flag), std::string::npos) << flag;
}

}  // namespace
