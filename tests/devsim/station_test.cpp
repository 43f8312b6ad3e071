#include <gtest/gtest.h>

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
    InstallFixedRegisters(m, other);
    EXPECT_EQ(m.holding[8186 - 1], ('/' << 8) | 'A') << "cut at 20 characters";
    EXPECT_EQ(m.holding[8188 - 1], 0x1234);
}

TEST(MemoryFile, LoadsEveryKindAndDumpsWhatLoadsBack) {
    Station station({1, 2}, false, HandlerOptions{});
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
    EXPECT_EQ(one.FileRecord(60600, 9999), 7);
    EXPECT_EQ(two.holding[0], 42);
    EXPECT_EQ(one.holding[0], 0);

    std::ostringstream dump;
    DumpMemoryText(dump, station);
    EXPECT_EQ(dump.str(),
              "u1:0x:1=1\nu1:1x:65536=1\nu1:3x:10=4660\nu1:4x:8174=52171\n"
              "u1:6x:60600:9999=7\nu2:4x:1=42\n");
    Station copy({1, 2}, false, HandlerOptions{});
    std::istringstream back(dump.str());
    ASSERT_TRUE(LoadMemoryText(back, copy, &error)) << error;
    std::ostringstream again;
    DumpMemoryText(again, copy);
    EXPECT_EQ(again.str(), dump.str());
}

TEST(MemoryFile, BadLinesAreReportedWithTheirNumber) {
    Station station({1}, false, HandlerOptions{});
    const char* bad[] = {"4x:0=1", "4x:65537=1", "4x:1=65536",   "0x:1=2",    "5x:1=1",
                         "4x:1",   "4x:1=1x",    "6x:1:10000=1", "u9:4x:1=1", "40001=1"};
    for (const char* line : bad) {
        std::istringstream in(std::string("4x:2=2\n") + line + "\n");
        std::string error;
        EXPECT_FALSE(LoadMemoryText(in, station, &error)) << line;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    }
}

TEST(MemoryFile, SharedUnitsDumpWithoutPrefix) {
    Station station({1, 2}, true, HandlerOptions{});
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
    ASSERT_TRUE(ParseOptions(
        {"--tcp", "1502", "--rtu-tcp", "0.0.0.0:1503", "--rtu", "pty", "--unit", "3", "--unit", "4",
         "--exception", "100-110=4", "--drop-every", "3", "--parity", "none"},
        &o, &error))
        << error;
    ASSERT_EQ(o.listen.size(), 3u);
    EXPECT_EQ(o.listen[0].address, "127.0.0.1");
    EXPECT_EQ(o.listen[0].port, 1502);
    EXPECT_EQ(o.listen[1].protocol, Protocol::kRtuOverTcp);
    EXPECT_EQ(o.listen[1].address, "0.0.0.0");
    EXPECT_EQ(o.listen[2].device, "pty");
    EXPECT_EQ(o.units, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(o.handler.faultFirst, 100u);
    EXPECT_EQ(o.handler.faultLast, 110u);
    EXPECT_EQ(o.handler.faultCode, 4);
    EXPECT_EQ(o.faults.dropEvery, 3u);
    EXPECT_EQ(o.line.parity, platform::Parity::kNone);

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
        EXPECT_FALSE(ParseOptions(args, &x, &error)) << (args.empty() ? "" : args.back());
    }
}

TEST(CommandLine, HelpNamesEveryOption) {
    for (const char* flag :
         {"--tcp",        "--rtu-tcp",       "--rtu ",      "--ascii",       "--unit",
          "--shared",     "--size",          "--ident",     "--model",       "--load",
          "--dump",       "--baud",          "--parity",    "--stop-bits",   "--delay",
          "--drop-every", "--corrupt-every", "--exception", "--close-after", "--help",
          "--symax ",     "--gateway",       "--drop ",     "--symax-crc",   "--garble-every",
          "--nak-every",  "--syn-every",     "--no-ack"})
        EXPECT_NE(std::string(HelpText()).find(flag), std::string::npos) << flag;
}

}  // namespace
