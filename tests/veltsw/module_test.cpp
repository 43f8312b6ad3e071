// Module identification, the offline functions and the online editor against the simulator.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/console.h"
#include "fieldbus/link.h"
#include "probed_devsim.h"
#include "program_fixture.h"
#include "veltsw/module_identity.h"
#include "veltsw/parameter_editor.h"
#include "veltsw/veltsw_state.h"

using namespace veltswtest;
using namespace veltsw;
using kestrltest::kDown;
using kestrltest::kRight;

namespace {

class ModuleTest : public ProgramTest {
  protected:
    void StartSim(std::vector<std::string> extra = {}) { ASSERT_TRUE(sim_.Start(extra)); }
    void TearDown() override {
        sim_.Stop();
        ProgramTest::TearDown();
    }
    SetupRecord TcpSetup() {
        SetupRecord s;
        s.connectionType = kConnectModbusTcp;
        SetHostText(&s, "127.0.0.1");
        s.tcpPort = static_cast<uint16_t>(sim_.port);
        s.route = {1, {1}};
        s.trapErrors = kNo;
        return s;
    }

    testsupport::ProbedDevsim sim_;
};

// The kit on an in-memory console with the program's state on a link to the simulator.
class InProcess {
  public:
    explicit InProcess(const SetupRecord& setup, int port) {
        console::ScreenOpen(&dev);
        State() = VeltswState();
        State().setup = setup;
        State().link = fieldbus::OpenModbusTCP("127.0.0.1", static_cast<unsigned>(port), 1);
    }
    ~InProcess() {
        CloseOpenLink();
        console::ScreenClose();
        State() = VeltswState();
    }
    std::string Row(int row) const { return dev.Text(row - 1, 0, 80); }
    platform::MemoryConsole dev;
};

struct IdentCase {
    const char* what;
    std::vector<std::string> devsim;
    int result;
    int type;
    const char* shown;  // on row 2 or row 25
    bool velt2;         // a write goes ahead without asking
};

TEST_F(ModuleTest, Identification) {
    const IdentCase cases[] = {
        {"VELT2-R", {"--ident", "VELT2-R RNIM/Modbus"}, 1, kTypeR, "VELT2-R RNIM/Modbus", true},
        {"VELT2-T", {"--ident", "VELT2-T UTW/ASCII"}, 1, kTypeT, "VELT2-T UTW/ASCII", true},
        {"trailing E and O removed", {"--ident", "VELT2 EOEO"}, 1, kTypeR, "VELT2", true},
        {"foreign", {"--ident", "ACME GATEWAY"}, 0, 0, "Connected module is not a VELT2", false},
        {"foreign, one digit off",
         {"--ident", "VELT3-R"},
         0,
         0,
         "Connected module is not a VELT2",
         false},
        {"unrecognized",
         {"--ident", "VELT2-X NEW"},
         0,
         0,
         "Unrecognized VELT2. Update configuration",
         false},
        {"no identification", {"--model", "0"}, 1, 0, "", false},
    };
    for (const IdentCase& c : cases) {
        StartSim(c.devsim);
        {
            InProcess p(TcpSetup(), sim_.port);
            EXPECT_EQ(IdentifyModule(), c.result) << c.what;
            EXPECT_EQ(State().moduleType, c.type) << c.what;
            EXPECT_EQ(State().identifiedVelt2, c.velt2) << c.what;
            if (*c.shown != '\0') {
                EXPECT_NE((p.Row(2) + p.Row(25)).find(c.shown), std::string::npos) << c.what << "\n"
                                                                                   << p.Row(2);
            }
        }
        sim_.Stop();
    }
    // A link that does not answer.
    // (Row 25 holds the first 40 characters of a message.)
    InProcess p(TcpSetup(), 1);
    EXPECT_EQ(State().link, nullptr);
    EXPECT_EQ(IdentifyModule(), 0);
    EXPECT_NE(p.Row(25).find("Unable to communicate with module."), std::string::npos);
}

TEST_F(ModuleTest, FetchEditSendSaveAndLoad) {
    StartSim();
    sim_.SetHolding(8042, 77);    // CTS Timer
    sim_.SetHolding(8100, 4321);  // the last word of the block
    InProcess p(TcpSetup(), sim_.port);
    ASSERT_EQ(FetchMemory(), 1);
    EXPECT_EQ(State().offline[kWordCtsTimer], 77);
    EXPECT_EQ(State().offline[kParamWords - 1], 4321);
    EXPECT_EQ(State().offline[kWordTimeout], 1000);
    EXPECT_EQ(State().moduleType, kTypeR);

    // Offline: Down to CTS Timer, type 55, leave with Escape.
    p.dev.TypeExtended(0x50);
    p.dev.TypeExtended(0x50);
    p.dev.TypeExtended(0x50);
    p.dev.TypeExtended(0x50);
    p.dev.Type("55\r\x1b");
    OfflineEditor();
    EXPECT_EQ(State().offline[kWordCtsTimer], 55);
    EXPECT_EQ(sim_.Holding(8042), 77);
    State().offline[kParamWords - 1] = 1234;
    ASSERT_EQ(SendMemory(), 1);
    EXPECT_EQ(sim_.Holding(8042), 55);
    EXPECT_EQ(sim_.Holding(8100), 1234);

    p.dev.Type("conf1\r");
    SaveVltFile();
    EXPECT_EQ(std::filesystem::file_size(dir_ / "conf1.VLT"), 138u);
    // Saving over it asks; No leaves the file as it was (the load below reads 55).
    State().offline[kWordCtsTimer] = 66;
    p.dev.Type("conf1\rn\x1b");
    SaveVltFile();
    State().offline[kWordCtsTimer] = 1;
    State().moduleType = kTypeT;
    p.dev.Type("conf1\r");
    LoadVltFile();
    EXPECT_EQ(State().offline[kWordCtsTimer], 55);
    EXPECT_EQ(State().moduleType, kTypeR);

    // Another format number is refused and loads nothing.
    std::ofstream(dir_ / "other.VLT", std::ios::binary)
        << std::string("\x01\x02", 2) << std::string(136, '\0');
    p.dev.Type("other\r");
    LoadVltFile();
    EXPECT_NE(p.Row(25).find("Setup file not compatible. Obtain recent"), std::string::npos);
    EXPECT_EQ(State().offline[kWordCtsTimer], 55);
}

// A .VLT file that does not fit leaves the memory, the module type and the unsaved-edits mark as
// they were; the short form without the type still loads.
TEST_F(ModuleTest, VltFileThatDoesNotFitLoadsNothing) {
    ParameterBlock block;
    DefaultParameters(block);
    block[kWordCtsTimer] = 42;
    const std::vector<uint8_t> good = EncodeVlt(block, kTypeR);
    std::vector<uint8_t> unknownType = good;
    unknownType[134] = kTypeT + 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* shown;
    } cases[] = {
        {"short", {good.begin(), good.end() - 1}, "Can't read disk file."},
        {"format", {good.begin() + 1, good.end()}, "Setup file not compatible. Obtain recent"},
        {"long",
         [&] {
             std::vector<uint8_t> b = good;
             b.push_back(0);
             return b;
         }(),
         "Can't read disk file."},
        {"type", unknownType, "Setup file not compatible. Obtain recent"},
    };
    InProcess p(TcpSetup(), 1);
    for (const auto& c : cases) {
        std::ofstream(dir_ / (std::string(c.name) + ".VLT"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        DefaultParameters(State().offline);
        State().moduleType = kTypeT;
        State().modified = true;
        console::PrintAt("", 25, 1, 80, ' ', 0);
        p.dev.Type(std::string(c.name) + "\r");
        LoadVltFile();
        EXPECT_NE(p.Row(25).find(c.shown), std::string::npos) << c.name << ": " << p.Row(25);
        EXPECT_EQ(State().offline[kWordCtsTimer], 10) << c.name;
        EXPECT_EQ(State().moduleType, kTypeT) << c.name;
        EXPECT_TRUE(State().modified) << c.name;
    }
    std::ofstream(dir_ / "notype.VLT", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), 134);
    p.dev.Type("notype\r");
    LoadVltFile();
    EXPECT_EQ(State().offline[kWordCtsTimer], 42);
    EXPECT_EQ(State().moduleType, kTypeR);
    EXPECT_FALSE(State().modified);
}

// A save the disk refuses keeps the mark of unsaved edits, so that Quit still asks.
TEST_F(ModuleTest, FailedSaveKeepsTheEditsMarked) {
    std::filesystem::create_symlink("/dev/full", dir_ / "full.VLT");
    InProcess p(TcpSetup(), 1);
    State().moduleType = kTypeR;
    State().modified = true;
    p.dev.Type("full\r");
    SaveVltFile();
    EXPECT_NE(p.Row(25).find("Can't write to disk file."), std::string::npos) << p.Row(25);
    EXPECT_TRUE(State().modified);
}

// Fetch takes nothing from a device that is not a VELT2.
TEST_F(ModuleTest, FetchFromAForeignDeviceTakesNothing) {
    StartSim({"--ident", "ACME GATEWAY"});
    sim_.SetHolding(8042, 77);
    InProcess p(TcpSetup(), sim_.port);
    DefaultParameters(State().offline);
    EXPECT_EQ(FetchMemory(), 0);
    EXPECT_EQ(State().offline[kWordCtsTimer], 10);
}

TEST_F(ModuleTest, OnlineEditWritesTheChangedRegisterOnce) {
    StartSim();
    sim_.SetHolding(8036, 2);  // a baud rate outside the allowed set: not the user's to change
    WriteSetup(TcpSetup());
    Run({"N"},
        {
            {"",
             [&] {
                 return Text(11, 30, 4) == "1000" && RowHas(7, "MODBUS MASTER") &&
                        RowHas(2, "VELT2-R");
             },
             "the online editor shows the module's parameters"},
            {kRight + kDown + kDown + "2500\r",
             [&] { return Text(11, 30, 4) == "2500" && sim_.Holding(8074) == 2500; },
             "the edited Timeout is written"},
            // Changed on the module afterwards: the editor shows it instead of writing again.
            {"", [&] { return Text(11, 30, 4) == "3000"; }, "the module's value comes back",
             [&] { sim_.SetHolding(8074, 3000); }},
            {"\x1b", [&] { return RowHas(4, "oNline"); }, "Escape leaves to the menu"},
            {"q", nullptr, "Quit"},
        });
    EXPECT_EQ(sim_.Holding(8074), 3000);
    EXPECT_EQ(sim_.Holding(8036), 2);
}

}  // namespace

namespace {

TEST_F(ModuleTest, QuitAfterFetchAsks) {
    StartSim();
    WriteSetup(TcpSetup());
    Run({"fF"},
        {
            {"q", [&] { return RowHas(23, "Edited or Fetched but not Written. Quit anyway?"); },
             "Quit asks after a fetch"},
            {"n", [&] { return !RowHas(23, "Quit anyway?") && RowHas(4, "oNline"); },
             "no: the menu again"},
            {"q", [&] { return RowHas(23, "Quit anyway?"); }, "asked again"},
            {"y", nullptr, "yes ends the program"},
        });
}

}  // namespace

namespace {

// With Trap Errors NO a message on row 25 outlasts the menu's screen restore and goes at the
// next key; Send and Fetch say when they completed.
TEST_F(ModuleTest, RowTwentyFiveMessagesStayUntilTheNextKey) {
    StartSim({"--exception", "8035-8100=4"});
    WriteSetup(TcpSetup());
    Run({},
        {
            {"fs", [&] { return RowHas(25, "Unable to write to module") && RowHas(4, "oNline"); },
             "a refused send, shown on the menu"},
            {"ff",
             [&] {
                 return RowHas(25, "Unable to read from module") && RowHas(4, "oNline") &&
                        !RowHas(25, "Unable to write");
             },
             "a failed fetch replaces it"},
            {"\x1b", [&] { return !RowHas(25, "Unable"); }, "the next key takes it away"},
            {"q", [&] { return RowHas(23, "Quit anyway?"); }, "a fetch was tried"},
            {"y", nullptr, "Quit"},
        });
    sim_.Stop();

    StartSim();
    WriteSetup(TcpSetup());
    Run({},
        {
            {"fs", [&] { return RowHas(25, "Memory sent to module."); }, "send completed"},
            {"ff", [&] { return RowHas(25, "Memory fetched from module."); }, "fetch completed"},
            {"q", [&] { return RowHas(23, "Quit anyway?"); }, "fetched, not written"},
            {"y", nullptr, "Quit"},
        });
}

// A start-up failure is shown until the next key, not put back by every menu restore.
TEST_F(ModuleTest, StartupErrorGoesAtTheNextKey) {
    SetupRecord s;
    s.connectionType = kConnectModbusTcp;
    SetHostText(&s, "127.0.0.1");
    s.tcpPort = 1;  // nothing listens there
    s.trapErrors = kNo;
    WriteSetup(s);
    Run({}, {
                {"", [&] { return RowHas(25, "Unable to establish link."); },
                 "the failed link is reported"},
                {"\x1b", [&] { return Row(25) == std::string(80, ' '); },
                 "after a key and a menu restore row 25 is blank"},
                {"q", nullptr, "Quit"},
            });
}

// A device that does not identify itself as a VELT2 is written only after the user agrees.
TEST_F(ModuleTest, UnidentifiedDeviceIsWrittenOnlyAfterAYes) {
    StartSim({"--model", "0"});
    sim_.SetHolding(8042, 77);
    WriteSetup(TcpSetup());
    const char* const kAsk = "Module not identified as VELT2. Write anyway?";
    Run({},
        {
            {"fs", [&] { return RowHas(23, kAsk); }, "Send memory asks"},
            {"n", [&] { return !RowHas(23, kAsk) && RowHas(4, "oNline"); }, "no: back to the menu"},
            {"fs", [&] { return RowHas(23, kAsk); }, "asked again",
             [&] { EXPECT_EQ(sim_.Holding(8042), 77); }},
            {"y", [&] { return sim_.Holding(8042) == 10; }, "yes: the memory is written"},
            {"n", [&] { return RowHas(23, kAsk); }, "the online editor asks too"},
            {"n", [&] { return RowHas(4, "oNline") && !RowHas(23, kAsk); }, "no leaves the editor"},
            {"q", nullptr, "Quit"},
        });
}

// F9 identifies the module again: a device that no longer says VELT2 is asked about even though
// the one before did.
TEST_F(ModuleTest, OnlineEditorAsksAgainAfterLinkSetupFindsNoVelt2) {
    StartSim();
    WriteSetup(TcpSetup());
    const char* const kAsk = "Module not identified as VELT2. Write anyway?";
    Run({"N"},
        {
            {"",
             [&] { return Text(11, 30, 4) == "1000" && RowHas(2, "VELT2-R") && !RowHas(23, kAsk); },
             "the online editor on a VELT2, not asked"},
            {kF9, [&] { return RowHas(7, "CONFIGURE THIS COMPUTER"); }, "F9 opens the port screen",
             [&] { sim_.SetHolding(kIdentFirst + 12, 0); }},
            {"\x1b", [&] { return RowHas(23, kAsk); }, "asked before writing to it"},
            {"n", [&] { return RowHas(4, "oNline") && !RowHas(23, kAsk); }, "no leaves the editor"},
            {"q", nullptr, "Quit"},
        });
}

// Escape leaves the online editor at once while a reply is awaited, not after the timeout.
TEST_F(ModuleTest, EscapeDoesNotWaitOutTheReplyTimeout) {
    StartSim({"--delay", "60000"});
    SetupRecord s = TcpSetup();
    s.timeout = 1000;  // ten seconds
    WriteSetup(s);
    std::chrono::steady_clock::time_point pressed, left;
    Run({"N"}, {
                   {"", [&] { return !RowHas(4, "oNline"); }, "the online editor waits"},
                   {"\x1b", [&] { return RowHas(4, "oNline"); }, "Escape leaves",
                    [&] { pressed = std::chrono::steady_clock::now(); }, true},
                   {"q", nullptr, "Quit", [&] { left = std::chrono::steady_clock::now(); }},
               });
    // Far below the timeout: the wait was cut short, not waited out.
    EXPECT_LT(left - pressed, std::chrono::seconds(3));
}

// Offline edits that were never sent stay off the module when the online editor opens.
TEST_F(ModuleTest, OnlineEditorDoesNotSendUnsentOfflineEdits) {
    StartSim({"--dump", (dir_ / "dump.txt").string()});
    sim_.SetHolding(8042, 77);
    WriteSetup(TcpSetup());
    Run({},
        {
            {"fc\r", [&] { return State().moduleType == kTypeR; }, "type R declared"},
            {"fe" + kestrltest::Repeat(kDown, 4) + "55\r", [&] { return Text(11, 16, 2) == "55"; },
             "CTS Timer edited offline"},
            {"\x1bn", [&] { return Text(11, 16, 2) == "77"; }, "online shows the module's value"},
            {"\x1b", [&] { return RowHas(4, "oNline"); }, "leave"},
            {"q", [&] { return RowHas(23, "Quit anyway?"); }, "edited, not written"},
            {"y", nullptr, "Quit"},
        });
    ASSERT_EQ(sim_.Stop(), 0);
    std::ifstream in(dir_ / "dump.txt");
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(dump.find("4x:8042=77\n"), std::string::npos) << dump;
}

}  // namespace

namespace {

// The viewer's identification line (shown when a read fails) names the port in use from the low
// byte of 8176 while its bit 15 is set.
TEST_F(ModuleTest, IdentificationLineNamesThePortFromTheLowByte) {
    StartSim({"--exception", "1-5=2"});
    SetupRecord s = TcpSetup();
    s.identifyModule = kYes;
    s.viewerSize = 5;
    WriteSetup(s);
    const struct {
        uint16_t reg8176;
        const char* shown;
    } cases[] = {{0x8002, "VELT2-R RNIM/Modbus Port 2"},
                 {0x8309, "VELT2-R RNIM/Modbus Port 9"},
                 {0x8100, "VELT2-R RNIM/Modbus Port 0"}};
    std::vector<Step> steps = {{"u\r", [&] { return RowHas(5, "ERROR"); }, "the viewer fails"}};
    for (const auto& c : cases) {
        steps.push_back({"", [&] { return RowHas(2, c.shown); }, c.shown,
                         [&] { sim_.SetHolding(8176, c.reg8176); }});
    }
    steps.push_back({"", [&] { return RowHas(2, "VELT2-R") && !RowHas(2, "Port"); },
                     "bit 15 clear: no port", [&] { sim_.SetHolding(8176, 0x7F02); }});
    steps.push_back({"\x1b", [&] { return RowHas(4, "oNline"); }, "the menu"});
    steps.push_back({"q", nullptr, "Quit"});
    Run({}, steps);
}

// Choose module type: the first choice declares VELT2-R (1), the second VELT2-T (2), as the
// saved files show.
TEST_F(ModuleTest, ChosenModuleTypeIsSaved) {
    StartSim();
    WriteSetup(TcpSetup());
    auto savedType = [&](const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return b.size() == 138 ? static_cast<int>(static_cast<uint8_t>(b[134]) |
                                                  (static_cast<uint8_t>(b[135]) << 8) |
                                                  (static_cast<uint8_t>(b[136]) << 16) |
                                                  (static_cast<uint8_t>(b[137]) << 24))
                               : -1;
    };
    Run({}, {
                {"fc\rfwtyper\r", [&] { return savedType("typer.VLT") == 1; }, "VELT2-R saved"},
                {"fc \rfwtypet\r", [&] { return savedType("typet.VLT") == 2; }, "VELT2-T saved"},
                {"q", nullptr, "Quit"},
            });
}

}  // namespace
