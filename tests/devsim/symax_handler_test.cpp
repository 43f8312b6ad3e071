// Sy/Max messages against a unit's memory: every opcode, its reply layout and its errors.
#include "tools/devsim/symax_handler.h"

#include <gtest/gtest.h>

#include "hex.h"

using namespace devsim;

namespace {

// The cases share one memory and run in table order, so a later one may rest on an earlier write:
// the tunnelled file read gets the BEEF that the tunnelled file write stored just before it.
TEST(SymaxMessages, RepliesAndErrorsByOpcode) {
    HandlerOptions options;
    // Makes index 99 the last register. Plain addresses count bytes, so 00C6, 198, halves to 99
    // and passes with one register, while asking for a second one fails with 03.
    options.size = 100;
    // The range counts registers from 1. The injected-fault case writes two words at byte address
    // 0060, index 48, which are registers 49 and 50; touching 50 alone is enough for error 22, hex
    // 16.
    options.faults = {{50, 52, 22}};
    const struct {
        const char* what;
        const char* request;
        const char* reply;
    } cases[] = {
        {"read of 2 from register 3", "00 05 0004 00 01", "86 05 0004 0202 0303"},
        {"priority read", "20 05 000000 0004 00 00", "90 05 0000 00 0004 0202"},
        {"write echoes address and words", "02 07 0006 1234 0056 FFFF", "80 07 0006 1234 0056"},
        {"priority write", "1E 08 00 0010 ABCD", "92 08 0000 00 0010"},
        {"tunnelled input registers", "22 BA D5 00 04 0001 0002", "92 BA D5 00 04 04 0000 0000"},
        {"tunnelled exception", "22 BA D5 00 04 0063 0002", "92 BA D5 00 84 02"},
        {"tunnelled file write", "22 BA D5 00 15 09 06 0007 0003 0001 BEEF",
         "92 BA D5 00 15 09 06 0007 0003 0001 BEEF"},
        {"tunnelled file read", "22 BA D5 00 14 07 06 0007 0003 0001",
         "92 BA D5 00 14 04 03 06 BEEF"},
        {"last registers", "00 09 00C6 00 00", "86 09 00C6 0000"},
        {"beyond the last register", "00 09 00C6 00 01", "A2 09 03"},
        {"odd byte address", "00 09 0001 00 00", "A2 09 03"},
        {"129 registers", "00 09 0000 00 80", "A2 09 10"},
        {"priority write beyond", "1E 0A 00 00C8 0001", "A2 0A 03"},
        {"injected fault", "02 0B 0060 0001 0002 FFFF", "A2 0B 16"},
        {"unknown opcode", "44 0C", "A2 0C 01"},
        {"opcode alone", "00", "A2 00 01"},
        {"bad tunnel header", "22 BB D5 00 04 0000 0001", "A2 BB 02"},
        {"read too long", "00 0D 0000 00 00 00", "A2 0D 49"},
        {"count above 255", "00 0D 0000 01 00", "A2 0D 49"},
        {"write without its end mark", "02 0E 0000 0001", "A2 0E 49"},
        {"write without words", "02 0E 0000 FFFF", "A2 0E 49"},
        {"priority write of half a word", "1E 0F 00 0000 01", "A2 0F 49"},
    };
    UnitMemory m;
    // Distinct values, 0x0000 to 0x0909, make a reply from a wrong index show: byte address 0004
    // is index 2 and must return 0202.
    for (uint16_t i = 0; i < 10; ++i)
        m.holding[i] = static_cast<uint16_t>(0x0101 * i);
    for (const auto& c : cases) {
        std::vector<uint8_t> rq = Hex(c.request);
        uint8_t reply[kMaxSymaxBody];
        size_t n = HandleSymaxMessage(m, options, rq.data(), rq.size(), reply);
        EXPECT_EQ(ToHex(reply, n), ToHex(Hex(c.reply))) << c.what;
    }
    EXPECT_EQ(m.holding[3], 0x1234);
    EXPECT_EQ(m.holding[4], 0x0056);
    EXPECT_EQ(m.holding[5], 0x0505) << "only the words sent are written";
    EXPECT_EQ(m.holding[8], 0xABCD);
    EXPECT_EQ(m.holding[48], 0) << "a refused write writes nothing";
}

// Byte address 0010 is 16, so the words go to indexes 8 and 9; index 7 staying 0 rules out a write
// that begins one too low.
TEST(SymaxMessages, PriorityWriteLandsAtItsAddress) {
    UnitMemory m;
    std::vector<uint8_t> rq = Hex("1E 01 00 0010 1111 2222");
    uint8_t reply[kMaxSymaxBody];
    HandleSymaxMessage(m, HandlerOptions{}, rq.data(), rq.size(), reply);
    EXPECT_EQ(m.holding[8], 0x1111);
    EXPECT_EQ(m.holding[9], 0x2222);
    EXPECT_EQ(m.holding[7], 0);
}

}  // namespace
