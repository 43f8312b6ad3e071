// Sy/Max message bodies, routes and reply handling, with the link replaced by a script.
#include <gtest/gtest.h>

#include "fake_serial.h"
#include "fieldbus/internal/symax_error_texts.h"
#include "fieldbus/symax_route.h"

using namespace fieldbus;
using namespace fakeserial;

namespace {

// Checks how register calls become Sy/Max bodies and how replies are judged, with a script in
// place of the link. A request leaves its body in g_lastRequest and its route in g_lastRoute;
// replies come from g_replies and their route from g_replyRoute. Scripted replies also carry one
// byte ahead of the body. An ordinary reply must repeat the request's transaction number, and the
// handle's counter advances with each request, so tests set it before scripting a reply.
class SymaxMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        h_ = MakeHandle(LINK_SYMAX, 0);
        h_->route.count = 1;
        h_->route.drops[0] = 1;
    }
    void TearDown() override { CloseLink(h_); }
    // The body the last request carried (the fake puts the first route byte in front).
    Bytes Body() const { return Bytes(g_lastRequest.begin() + 1, g_lastRequest.end()); }
    LinkHandle* h_ = nullptr;
};

TEST_F(SymaxMessages, ReadAndWriteBodies) {
    uint16_t w[10];
    h_->transaction = 5;
    // No reply is scripted in this test, so the results are ignored and just the captured bodies
    // count.
    Read4X(h_, 1, 10, w);
    EXPECT_EQ(Body(), (Bytes{0x00, 0x05, 0x00, 0x00, 0x00, 0x09}));
    Read4X(h_, 8193, 10, w);
    // The address is in bytes from zero and the count is sent less one: register 8193 gives 8192 *
    // 2 = 0x4000, and 10 words give 9. The transaction number has moved on from 5 to 6.
    EXPECT_EQ(Body(), (Bytes{0x00, 0x06, 0x40, 0x00, 0x00, 0x09}));
    SetLinkOptions(h_, 0, 1);
    h_->transaction = 0x45;
    Read4X(h_, 1, 10, w);
    // The option switches to opcode 0x20 and wider address and count fields. A counter of 0x45
    // goes out as 0x05, so its upper part isn't sent.
    EXPECT_EQ(Body(), (Bytes{0x20, 0x05, 0, 0, 0, 0, 0, 0, 0x09}));
    SetLinkOptions(h_, 0, 0);
    h_->transaction = 7;
    uint16_t two[] = {0x1234, 0x0056};
    Write4X(h_, 3, 2, two);
    EXPECT_EQ(Body(), (Bytes{0x02, 0x07, 0x00, 0x04, 0x12, 0x34, 0x00, 0x56, 0xFF, 0xFF}));
    SetLinkOptions(h_, 0, 1);
    Write4X(h_, 3, 2, two);
    // This form has a three-byte address and lacks the 0xFFFF word that ends the plain write.
    EXPECT_EQ(Body(), (Bytes{0x1E, 0x08, 0x00, 0x00, 0x04, 0x12, 0x34, 0x00, 0x56}));
}

TEST_F(SymaxMessages, RoutesPlainAndNetToNet) {
    Route given;
    given.count = 3;
    given.drops[0] = 1, given.drops[1] = 2, given.drops[2] = 3;
    uint8_t area[kRouteAreaSize] = {};
    EncodeSymaxRoute(given, area);
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{'0', '1', '0', '2', '0', '3', 0xFF, 0xFF}));

    Route stored;
    ASSERT_TRUE(StoreSymaxRoute(given, true, &stored));
    EXPECT_EQ(stored.count, 4);
    // Net-to-net storage puts an extra drop in front, the first drop plus 100. Drops are written
    // as two hex digits, so 101 becomes '6', '5', and the first digit of the drop after it has its
    // high bit set.
    EXPECT_EQ(stored.drops[0], 101);
    h_->route = stored;
    h_->netToNet = 1;
    uint16_t w[1];
    Read4X(h_, 1, 1, w);
    EXPECT_EQ(Bytes(g_lastRoute.begin(), g_lastRoute.begin() + 10),
              (Bytes{'6', '5', '0' | 0x80, '1', '0', '2', '0', '3', 0xFF, 0xFF}));

    Route hundred;
    hundred.count = 1;
    hundred.drops[0] = 100;
    ASSERT_TRUE(StoreSymaxRoute(hundred, true, &stored));
    // Drop 100 is a special case: it is stored as 0, not as 200.
    EXPECT_EQ(stored.drops[0], 0);
    Route eight;
    eight.count = 8;
    // The extra leading drop would make nine, so eight drops fit only without net-to-net.
    EXPECT_FALSE(StoreSymaxRoute(eight, true, &stored));
    EXPECT_TRUE(StoreSymaxRoute(eight, false, &stored));

    Route decoded;
    const uint8_t lower[] = {'0' | 0x80, 'a', 0xFF, 0xFF};
    ASSERT_TRUE(DecodeSymaxRoute(lower, sizeof lower, &decoded));
    // Decoding ignores the high bit and takes lower-case hex digits.
    EXPECT_EQ(decoded.drops[0], 10);
    const uint8_t broken[] = {'0', 'x', 0xFF, 0xFF};
    EXPECT_FALSE(DecodeSymaxRoute(broken, sizeof broken, &decoded));
}

TEST_F(SymaxMessages, ReadReplies) {
    uint16_t w[4] = {};
    struct Case {
        Bytes reply;
        int result;
        const char* text;  // nullptr: not checked
    } cases[] = {
        {{0, 0x86, 0, 0, 0, 0x12, 0x34, 0, 7}, 2, nullptr},
        {{0, 0x90, 0, 0, 0, 9, 0, 0}, 0, "(9) Read-only Register"},
        {{0, 0xA2, 0, 22}, 0, "(22) Forcing Inhibited"},
        {{0, 0x55, 0, 0}, 0, "Can't deal with Reply Opcode 0x55."},
        {{0, 0x86, 1, 0, 0, 0, 1}, 0, "Bad transnum on reply"},
    };
    for (const Case& c : cases) {
        // Each request advances the counter, and these replies are written for transaction 0. The
        // last one answers as 1 to provoke the mismatch.
        h_->transaction = 0;
        g_replies.push_back(c.reply);
        EXPECT_EQ(Read4X(h_, 1, 2, w), c.result);
        if (c.text) {
            EXPECT_STREQ(LinkErrorText(h_), c.text);
        }
    }
    g_replyRoute = {'0', 'G', 0xFF, 0xFF};
    g_replies.push_back({0, 0x86, 0, 0, 0, 0, 1});
    h_->transaction = 0;
    EXPECT_EQ(Read4X(h_, 1, 1, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Bad Reply Route");
    // The reply route is global, so it is put back for the tests that follow.
    g_replyRoute = {'0', '1', 0xFF, 0xFF};
}

TEST_F(SymaxMessages, ReplyWithMoreWordsThanAskedNeverWritesPastTheBuffer) {
    // The third word is a guard. The reply brings four words for a query of two: the surplus is
    // dropped and the read still succeeds, where the Modbus link refuses a length that doesn't
    // match.
    uint16_t w[3] = {0, 0, 0xAAAA};
    g_replies.push_back({0, 0x86, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4});
    h_->transaction = 0;
    EXPECT_EQ(Read4X(h_, 1, 2, w), 2);
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[2], 0xAAAA);
}

TEST_F(SymaxMessages, WriteReplies) {
    uint16_t v[1] = {1};
    struct Case {
        Bytes reply;
        int result;
        const char* text;
    } cases[] = {
        {{0, 0x80, 0}, 1, nullptr},
        {{0, 0x92, 0, 0, 0, 0}, 1, nullptr},
        {{0, 0x92, 0, 0, 0, 7}, 0, "(7) Protected Register"},
        {{0, 0xA2, 0, 31}, 0, "(31) End Of File"},
        {{0, 0x80, 3}, 0, "Write reply invalid"},
    };
    for (const Case& c : cases) {
        h_->transaction = 0;
        g_replies.push_back(c.reply);
        EXPECT_EQ(Write4X(h_, 1, 1, v), c.result);
        if (c.text) {
            EXPECT_STREQ(LinkErrorText(h_), c.text);
        }
    }
}

TEST_F(SymaxMessages, TunnelledModbus) {
    uint16_t w[2] = {};
    g_replies.push_back({0, 0x92, 0xBA, 0, 0, 4, 4, 0, 5, 0, 6});
    EXPECT_EQ(Read3X(h_, 10, 2, w), 2);
    EXPECT_EQ(Body(), (Bytes{0x22, 0xBA, 0xD5, 0x00, 4, 0, 9, 0, 2}));
    EXPECT_EQ(w[1], 6);
    g_replies.push_back({0, 0x92, 0xBA, 0, 0, 0x84, 2});
    EXPECT_EQ(Read3X(h_, 10, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Modbus error reply 2 ILLEGAL DATA ADDRESS");
    g_replies.push_back({0, 0x92, 0xBA, 0, 0, 29});
    EXPECT_EQ(Read3X(h_, 10, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "(29) Illegal Route");

    g_replies.push_back({0, 0x92, 0xBA, 0, 0, 20, 6, 5, 6, 0, 8, 0, 9});
    EXPECT_EQ(Read6X(h_, 3, 0, 2, w), 2);
    EXPECT_EQ(Body(), (Bytes{0x22, 0xBA, 0xD5, 0x00, 20, 7, 6, 0, 3, 0, 0, 0, 2}));
    EXPECT_EQ(w[0], 8);

    uint16_t v[1] = {0x0102};
    g_replies.push_back({0, 0x92, 0xBA, 0, 21, 9, 6, 0, 3, 0, 0, 0, 1, 1, 2});
    EXPECT_GT(Write6X(h_, 3, 0, 1, v), 0);
    EXPECT_EQ(Body(), (Bytes{0x22, 0xBA, 0xD5, 0x00, 21, 9, 6, 0, 3, 0, 0, 0, 1, 1, 2}));
    g_replies.push_back({0, 0x80, 0xBA});
    EXPECT_EQ(Write6X(h_, 3, 0, 1, v), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Write reply invalid");

    // The longest file write a tunnelled request carries, and one register more, unsent.
    uint16_t many[123] = {};
    g_replies.push_back({0, 0x92, 0xBA, 0, 21, 9, 6, 0, 3});
    EXPECT_GT(Write6X(h_, 3, 0, 122, many), 0) << LinkErrorText(h_);
    const Bytes longest = Body();
    ASSERT_EQ(longest.size(), 4u + 9 + 2 * 122);
    EXPECT_EQ(longest[5], 2 * 122 + 7);
    EXPECT_EQ(Write6X(h_, 3, 0, 123, many), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Illegal write count");
    EXPECT_EQ(Body(), longest) << "the refused write was sent";
}

TEST(SymaxErrorTexts, Table) {
    EXPECT_STREQ(SymaxErrorText(0), "No Error");
    EXPECT_STREQ(SymaxErrorText(30), "Inhibit Coil In Protected Memory");
    EXPECT_STREQ(SymaxErrorText(136), "Error Noted During A Transfer");
    EXPECT_STREQ(SymaxErrorText(137), "Bad send or status buffer size");
    EXPECT_STREQ(SymaxErrorText(172), "Command can't be cancelled");
    // 172 is the last code with its own text; 173 and the largest byte value share the fallback.
    EXPECT_STREQ(SymaxErrorText(173), "Unknown Error Code");
    EXPECT_STREQ(SymaxErrorText(255), "Unknown Error Code");
}

}  // namespace
