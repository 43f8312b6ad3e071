#include "tools/devsim/pdu_handler.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "tools/devsim/lcd_picture.h"
#include "tools/devsim/station.h"

using namespace devsim;

namespace {

std::string Run(UnitMemory& m, const HandlerOptions& o, const std::string& request) {
    std::vector<uint8_t> rq = Hex(request);
    uint8_t reply[kMaxPdu];
    size_t n = HandlePdu(m, o, rq.data(), rq.size(), reply);
    return ToHex(reply, n);
}

class PduHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        m.holding[0] = 0x1234;
        m.holding[1] = 0x5678;
        m.coils[0] = 1;
        m.coils[2] = 1;
        m.coils[8] = 1;
        m.inputs[0] = 1;
        m.inputRegs[9] = 0xBEEF;
        m.SetFileRecord(3, 0, 1);
        m.SetFileRecord(3, 1, 2);
    }
    std::string Run(const std::string& request) { return ::Run(m, options, request); }

    UnitMemory m;
    HandlerOptions options;
};

TEST_F(PduHandler, RequestsGetTheirReplies) {
    struct Case {
        const char* what;
        const char* request;
        const char* reply;
    } cases[] = {
        {"read holding", "03 0000 0002", "03 04 1234 5678"},
        {"read coils, first point in bit 0", "01 0000 0003", "01 01 05"},
        {"read coils over two bytes", "01 0000 000A", "01 02 05 01"},
        {"read inputs", "02 0000 0001", "02 01 01"},
        {"read input registers", "04 0009 0001", "04 02 BEEF"},
        {"read of 125 registers is the limit", "03 0000 007E", "83 03"},
        {"read of no registers", "03 0000 0000", "83 03"},
        {"read past the last register", "03 FFFF 0002", "83 02"},
        {"read of the last register", "03 FFFF 0001", "03 02 0000"},
        {"read of 2001 coils", "01 0000 07D1", "81 03"},
        {"read with trailing bytes", "03 0000 0001 00", "83 03"},
        {"write coil echoes", "05 0005 FF00", "05 0005 FF00"},
        {"write coil value must be 0 or FF00", "05 0005 1234", "85 03"},
        {"write register echoes", "06 0010 ABCD", "06 0010 ABCD"},
        {"exception status", "07", "07 00"},
        {"diagnostics echo", "08 0000 ABCD", "08 0000 ABCD"},
        {"write coils", "0F 0000 000A 02 FF 01", "0F 0000 000A"},
        {"write coils with a wrong byte count", "0F 0000 000A 01 FF", "8F 03"},
        {"write registers", "10 0002 0002 04 AAAA BBBB", "10 0002 0002"},
        {"write registers, short data", "10 0002 0002 04 AAAA BB", "90 03"},
        {"write registers past the end", "10 FFFF 0002 04 AAAA BBBB", "90 02"},
        {"read file record", "14 07 06 0003 0000 0002", "14 06 05 06 0001 0002"},
        {"read two file records in one request", "14 0E 06 0003 0001 0001 06 0009 0000 0001",
         "14 08 03 06 0002 03 06 0000"},
        {"read file past record 9999", "14 07 06 0003 270F 0002", "94 02"},
        {"read file of another reference type", "14 07 05 0003 0000 0001", "94 02"},
        {"read file with a bad byte count", "14 06 06 0003 0000 00", "94 03"},
        {"read file answer too long for a frame", "14 07 06 0003 0000 007D", "94 03"},
        {"read input registers as reference type 3", "14 07 03 0000 0009 0001", "14 04 03 03 BEEF"},
        {"write file record echoes", "15 09 06 0004 0007 0001 CAFE",
         "15 09 06 0004 0007 0001 CAFE"},
        {"write input register as reference type 3", "15 09 03 0000 0014 0001 1111",
         "15 09 03 0000 0014 0001 1111"},
        {"write file with fewer words than counted", "15 09 06 0004 0007 0002 CAFE", "95 03"},
        {"write file past record 9999", "15 09 06 0004 2710 0001 CAFE", "95 02"},
        {"unknown function", "2B 0E 01 00", "AB 01"},
        {"report slave id is not offered", "11", "91 01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.request), ToHex(Hex(c.reply))) << c.what;

    // The largest writes a request may carry, and one item more.
    auto zeros = [](int bytes) {
        std::string hex;
        for (int i = 0; i < bytes; ++i)
            hex += "00";
        return hex;
    };
    const struct {
        const char* what;
        std::string request;
        const char* reply;
    } limits[] = {
        {"write of 123 registers", "10 0000 007B F6" + zeros(246), "10 0000 007B"},
        {"write of 124 registers", "10 0000 007C F8" + zeros(248), "90 03"},
        {"write of 1968 coils", "0F 0000 07B0 F6" + zeros(246), "0F 0000 07B0"},
        {"write of 1969 coils", "0F 0000 07B1 F7" + zeros(247), "8F 03"},
    };
    for (const auto& c : limits)
        EXPECT_EQ(Run(c.request), ToHex(Hex(c.reply))) << c.what;
}

TEST_F(PduHandler, WritesLandInMemoryAndFailedWritesChangeNothing) {
    Run("10 0002 0002 04 AAAA BBBB");
    Run("0F 0010 0003 01 05");
    Run("15 12 06 0004 0007 0001 CAFE 03 0000 0014 0001 1111");
    EXPECT_EQ(m.holding[2], 0xAAAA);
    EXPECT_EQ(m.holding[3], 0xBBBB);
    EXPECT_EQ(m.coils[16] + 2 * m.coils[17] + 4 * m.coils[18], 5);
    EXPECT_EQ(m.FileRecord(4, 7), 0xCAFE);
    EXPECT_EQ(m.inputRegs[20], 0x1111);
    // The second sub-request is out of range, so the first is not written either.
    EXPECT_EQ(Run("15 12 06 0004 0008 0001 1111 06 0004 2710 0001 2222"), "9502");
    EXPECT_EQ(m.FileRecord(4, 8), 0);
    EXPECT_EQ(Run("03 0002 0002"), "0304AAAABBBB");
}

TEST_F(PduHandler, InjectedExceptionCoversItsRangeOnly) {
    options.faults = {{100, 110, 4}};  // registers 100..110 are wire addresses 99..109
    EXPECT_EQ(Run("03 0059 000A"), "0314" + std::string(40, '0'));  // 90..99
    EXPECT_EQ(Run("03 005A 000A"), "8304");                         // 91..100
    EXPECT_EQ(Run("06 006D 0001"), "8604");                         // 110
    EXPECT_EQ(Run("06 006E 0001"), "06006E0001");                   // 111
    EXPECT_EQ(Run("01 0068 0001"), "8104");
    EXPECT_EQ(Run("14 07 06 0001 0064 0001"), "9404");  // file record 100
}

TEST_F(PduHandler, EveryInjectedRangeAnswersAndTheFirstGivenWinsWhereTheyOverlap) {
    options.faults = {{100, 110, 4}, {200, 200, 6}, {105, 300, 2}};
    EXPECT_EQ(Run("03 0063 0001"), "8304");      // 100: the first range
    EXPECT_EQ(Run("03 006A 0001"), "8304");      // 107: the first and the third; the first answers
    EXPECT_EQ(Run("03 00C5 0003"), "8306");      // 198..200: the second and the third
    EXPECT_EQ(Run("03 012B 0001"), "8302");      // 300: the third alone
    EXPECT_EQ(Run("03 012C 0001"), "03020000");  // 301: beyond every range
}

// A process-wide limit on stored 6x records: writes that need more room are refused whole
// with exception 4, zeros take no room, and room given back can be used again.
TEST(RecordLimit, WritesBeyondTheLimitGetDeviceFailureAndStoreNothing) {
    HandlerOptions options;
    options.recordLimit = 4;
    Station station({1, 2}, false, options);
    size_t reported = 0;
    station.budget().onFull = [&](size_t limit) { reported = limit; };
    UnitMemory& one = *station.Find(1, false);
    UnitMemory& two = *station.Find(2, false);
    auto echoes = [&](UnitMemory& m, const char* rq) {
        return ::Run(m, options, rq) == ToHex(Hex(rq));
    };
    // Three records in unit 1.
    EXPECT_TRUE(echoes(one, "15 14 06 0001 0005 0002 1111 2222 06 0002 0000 0001 3333"));
    // Two more in unit 2 pass the limit that the units share: neither is stored.
    EXPECT_EQ(::Run(two, options, "15 12 06 0009 0000 0001 0001 06 0009 0001 0001 0002"), "9504");
    EXPECT_EQ(reported, 4u) << "the full store is reported";
    EXPECT_EQ(::Run(two, options, "14 07 06 0009 0000 0002"), ToHex(Hex("14 06 05 06 0000 0000")));
    // Overwriting a stored record needs no room, and a zero gives its record's room back.
    EXPECT_TRUE(echoes(one, "15 0B 06 0001 0005 0002 AAAA 0000"));
    EXPECT_EQ(station.budget().used(), 2u);
    EXPECT_TRUE(echoes(two, "15 12 06 0009 0000 0001 0001 06 0009 0001 0001 0002"));
    EXPECT_EQ(::Run(two, options, "15 09 06 0009 0002 0001 0003"), "9504");
    EXPECT_TRUE(echoes(two, "15 09 06 0009 0002 0001 0000")) << "a zero is always taken";
    EXPECT_EQ(::Run(one, options, "14 07 06 0001 0005 0002"), ToHex(Hex("14 06 05 06 AAAA 0000")));
    // The LCD picture needs 512 records: the command is refused.
    EXPECT_EQ(::Run(one, options, "06 1FED CBCB"), "8604");
    EXPECT_EQ(::Run(one, options, "14 07 06 ECB8 0000 0001"), ToHex(Hex("14 04 03 06 0000")));
}

// Pixel (x, y) from the picture registers, decoded the way the screenshot writer reads them:
// bytes in register order, high byte first; byte c * 128 + y holds row y, columns 8c..8c+7,
// the leftmost in the top bit.
bool Pixel(const std::vector<uint16_t>& regs, int x, int y) {
    int byte = (x / 8) * 128 + y;
    uint16_t w = regs[byte / 2];
    uint8_t b = byte % 2 == 0 ? static_cast<uint8_t>(w >> 8) : static_cast<uint8_t>(w & 0xFF);
    return (b >> (7 - x % 8)) & 1;
}

std::vector<uint16_t> ReadPicture(UnitMemory& m, const HandlerOptions& o) {
    std::vector<uint16_t> regs;
    for (int first = 0; first < 512; first += 64) {
        char rq[40];
        std::snprintf(rq, sizeof rq, "14 07 06 ECB8 %04X 0040", first);
        std::vector<uint8_t> reply = Hex(Run(m, o, rq));
        EXPECT_EQ(reply.size(), 4u + 128u) << rq;
        if (reply.size() != 132) return {};
        for (int i = 0; i < 64; ++i)
            regs.push_back(static_cast<uint16_t>(reply[4 + 2 * i] << 8 | reply[5 + 2 * i]));
    }
    return regs;
}

TEST_F(PduHandler, LcdCommandDrawsTheTestPicture) {
    EXPECT_EQ(Run("06 1FED 1234"), "061FED1234");  // another value in 8174 draws nothing
    std::vector<uint16_t> before = ReadPicture(m, options);
    ASSERT_EQ(before.size(), 512u);
    for (uint16_t w : before)
        ASSERT_EQ(w, 0);

    EXPECT_EQ(Run("06 1FED CBCB"), "061FEDCBCB");
    std::vector<uint16_t> regs = ReadPicture(m, options);
    ASSERT_EQ(regs.size(), 512u);
    // Frame on all four edges.
    for (int x = 0; x < 64; ++x)
        EXPECT_TRUE(Pixel(regs, x, 0) && Pixel(regs, x, 127)) << x;
    for (int y = 0; y < 128; ++y)
        EXPECT_TRUE(Pixel(regs, 0, y) && Pixel(regs, 63, y)) << y;
    // Diagonal from top left to bottom right, block top right, empty top left and bottom.
    EXPECT_TRUE(Pixel(regs, 30, 60));
    EXPECT_TRUE(Pixel(regs, 31, 63));
    EXPECT_FALSE(Pixel(regs, 31, 60));
    EXPECT_TRUE(Pixel(regs, 50, 10));
    EXPECT_FALSE(Pixel(regs, 10, 50));
    EXPECT_FALSE(Pixel(regs, 5, 4));
    EXPECT_FALSE(Pixel(regs, 58, 100));
    int set = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x)
            set += Pixel(regs, x, y);
    // Frame 380, block 16 x 16 less the 31 on the frame, diagonal less its 4 on the frame.
    EXPECT_EQ(set, 380 + 225 + 124);
}

TEST_F(PduHandler, BlockWriteOverTheCommandRegisterAlsoDraws) {
    EXPECT_EQ(Run("10 1FEC 0002 04 0000 CBCB"), "101FEC0002");
    // Record 0: row 0 of columns 0..7 (all frame), then row 1 (only the left edge).
    EXPECT_EQ(Run("14 07 06 ECB8 0000 0001"), "14040306FF80");
}

}  // namespace
