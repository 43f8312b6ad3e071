// Gateway commands and its line receiver.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fake_serial.h"
#include "fieldbus/internal/gateway.h"
#include "fieldbus/internal/wait_reply.h"

using namespace fieldbus;
using namespace fakeserial;

namespace {

Bytes Line(const std::string& s) {
    Bytes b{0};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

std::string Sent() {
    return std::string(g_lastRequest.begin() + 1, g_lastRequest.end());
}

class Gateway : public ::testing::Test {
  protected:
    void SetUp() override {
        h_ = MakeHandle(LINK_GATEWAY, 0);
        InstallGatewayLink(h_);
        h_->kickWriter = Kick;
        h_->route.count = 2;
        h_->route.drops[0] = 5;
        h_->route.drops[1] = 7;
    }
    void TearDown() override { CloseLink(h_); }
    LinkHandle* h_ = nullptr;
};

TEST_F(Gateway, RouteOnceThenReads) {
    std::vector<std::string> sent;
    // The first command of a route starts with a CR alone, which the device answers "?".
    g_replies = {Line("?\r"), Line("\r"), Line("100,200,300\r")};
    uint16_t w[3] = {};
    ASSERT_EQ(Read4X(h_, 1, 3, w), 3) << LinkErrorText(h_);
    EXPECT_EQ(Sent(), "R 1 3\r");
    EXPECT_EQ(w[2], 300);
    // Same route: only the read goes out.
    g_replies = {Line("7 65535 70000\r")};
    ASSERT_EQ(Read4X(h_, 4, 3, w), 3);
    EXPECT_EQ(Sent(), "R 4 3\r");
    EXPECT_EQ(w[2], 70000 & 0xFFFF);
    // Too few numbers.
    g_replies = {Line("1,2\r")};
    EXPECT_EQ(Read4X(h_, 1, 3, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Read reply too short");
}

TEST_F(Gateway, RouteCommandTextAndResendAfterAFailedRead) {
    g_replies = {Line("?\r"), Line("\r")};
    uint16_t w[1];
    EXPECT_EQ(Read4X(h_, 1, 1, w), 0);  // the route was answered, the read was not
    EXPECT_STREQ(LinkErrorText(h_), "No reply to R command");
    g_replies = {Line("?\r"), Line("\r"), Line("9\r")};
    ASSERT_EQ(Read4X(h_, 1, 1, w), 1);
    EXPECT_EQ(w[0], 9);
    // The route went out again before this read: two requests consumed both replies.
    EXPECT_TRUE(g_replies.empty());
    g_replies.clear();
    h_->route.count = 1;
    EXPECT_EQ(Read4X(h_, 1, 1, w), 0);
    EXPECT_EQ(Sent(), "A 5\r");
    EXPECT_STREQ(LinkErrorText(h_), "No valid reply to A command");
}

// Every route change starts with a bare CR, which a Gateway may answer or not: either way its
// wait is short, not the reply timeout (ten seconds here, so that the difference is plain).
TEST_F(Gateway, RouteChangeWaitsBrieflyOnTheCleanLineCr) {
    h_->replyTimeout = 1000;
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "CR answered" : "CR unanswered");
        h_->route.drops[1] = answered ? 8 : 9;  // a new route each time
        g_replies = {answered ? Line("?\r") : Bytes{}, Line("\r"), Line("9\r")};
        uint16_t w[1] = {};
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Read4X(h_, 1, 1, w), 1) << LinkErrorText(h_);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(w[0], 9);
        EXPECT_TRUE(g_replies.empty()) << "the CR, the route and the read went out";
    }
}

TEST_F(Gateway, WritesAndTheStatusPortion) {
    g_replies = {Line("?\r"), Line("\r"), Line("\r")};
    uint16_t v[1] = {0xFFFF};
    ASSERT_EQ(Write4X(h_, 10, 1, v), 1) << LinkErrorText(h_);
    EXPECT_EQ(Sent(), "W 10 65535\r");
    uint16_t w[10];
    EXPECT_EQ(Read4X(h_, 8185, 10, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Gateway can't read status portion");
    g_replies = {Line("1 2 3 4 5 6 7 8 9 10\r")};
    EXPECT_EQ(Read4X(h_, 8183, 10, w), 10);
    EXPECT_EQ(Write4X(h_, 8192, 2, w), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Gateway can't write status portion");
}

TEST_F(Gateway, LongWritesAreRefusedBeforeAnythingIsSent) {
    uint16_t v[60];
    for (auto& x : v)
        x = 65535;
    g_lastRequest.clear();
    EXPECT_EQ(Write4XMulti(h_, 1, 60, v), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Gateway write command too long");
    EXPECT_TRUE(g_lastRequest.empty());
}

TEST_F(Gateway, LineReceiverSplitsCrLfAndBoundsLongLines) {
    h_->awaitingReply = 1;
    for (uint8_t b : std::string("12\r\n"))
        GatewayReceiveByte(h_, b);
    MessageBuffer* a = h_->rxQueue.Take();
    MessageBuffer* b = h_->rxQueue.Take();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::string(a->body, a->body + a->length), "12\r");
    EXPECT_EQ(std::string(b->body, b->body + b->length), "\n");
    PoolGive(a);
    PoolGive(b);
    std::string longLine(300, '7');
    for (uint8_t c : longLine + "\r")
        GatewayReceiveByte(h_, c);
    MessageBuffer* l = h_->rxQueue.Take();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->length, kMaxReceivedBody);
    PoolGive(l);
    EXPECT_TRUE(h_->rxQueue.Empty());  // the rest of the long line was dropped
    h_->awaitingReply = 0;
    for (uint8_t c : std::string("stray\r"))
        GatewayReceiveByte(h_, c);
    EXPECT_TRUE(h_->rxQueue.Empty());
}

// A device answering "?" again and again does not keep the command waiting: the reply timeout
// runs from the send, whatever lines arrive.
TEST_F(Gateway, RefusalsDoNotRestartTheWait) {
    static LinkHandle* handle;
    static int calls;
    handle = h_;
    calls = 0;
    h_->lastGatewayRoute = h_->route;  // the route is set: the write goes at once
    h_->replyTimeout = 5;
    SetIdleCallback(
        h_,
        [](uintptr_t) {
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (calls > 500) return 0;  // ends the test's wait if nothing else does
            if (MessageBuffer* b = PoolTake()) {
                b->body[0] = '?';
                b->body[1] = '\r';
                b->length = 2;
                QueueReply(handle, b);
            }
            return 1;
        },
        0);
    uint16_t v[1] = {44};
    EXPECT_EQ(Write4X(h_, 100, 1, v), 0);
    EXPECT_LT(calls, 100);
}

}  // namespace
