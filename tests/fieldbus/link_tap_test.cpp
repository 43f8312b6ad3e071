// The link library's frame tap: every frame sent and received, and every run of bytes dropped
// with its reason, seen from real exchanges with scripted peers and the simulator; the bytes of
// each record are the bytes the other end sent or received.
#include "fieldbus/link_tap.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "devsim_process.h"
#include "fieldbus/internal/link_handle.h"
#include "fieldbus/link.h"
#include "fieldbus/symax_frame.h"
#include "fieldbus/symax_link.h"
#include "platform/tick.h"
#include "scripted_peer.h"
#include "traffic/frame_summary.h"
#include "traffic/trace_line.h"

using namespace fieldbus;
using traffic::Direction;
using traffic::DropReason;
using traffic::FrameRecord;

namespace {

class Recorder : public traffic::FrameListener {
  public:
    void onFrame(const FrameRecord& r) override {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(r);
    }
    std::vector<FrameRecord> Records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }

  private:
    std::mutex mutex_;
    std::vector<FrameRecord> records_;
};

// The summary without the round trip, which varies from run to run.
std::string Summary(FrameRecord r) {
    r.roundTripMicros = traffic::kNoRoundTrip;
    return traffic::frameSummary(r);
}

class LinkTap : public ::testing::Test {
  protected:
    void SetUp() override { LinkTrafficTap().attach(&recorder_); }
    void TearDown() override { LinkTrafficTap().detach(&recorder_); }
    Recorder recorder_;
};

std::vector<uint8_t> Mbap(uint16_t tid, uint8_t unit, std::vector<uint8_t> pdu) {
    std::vector<uint8_t> f = {static_cast<uint8_t>(tid >> 8),
                              static_cast<uint8_t>(tid),
                              0,
                              0,
                              0,
                              static_cast<uint8_t>(pdu.size() + 1),
                              unit};
    f.insert(f.end(), pdu.begin(), pdu.end());
    return f;
}

uint16_t TidOf(const std::vector<uint8_t>& request) {
    return request.size() >= 2 ? static_cast<uint16_t>(request[0] << 8 | request[1]) : 0;
}

// Over Modbus TCP, a peer that answers each request with frames the master must pass over
// before (or instead of) its reply.
TEST_F(LinkTap, TcpFramesAndEveryDropWithItsReason) {
    std::vector<std::vector<uint8_t>> received, sent;
    std::mutex m;
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        auto answer = [&](const std::vector<uint8_t>& f) {
            {
                std::lock_guard<std::mutex> lock(m);
                sent.push_back(f);
            }
            ScriptedPeer::Send(s, f);
        };
        for (int i = 0; i < 4 && !p.stopping(); ++i) {
            std::vector<uint8_t> rq = p.ReadRequest(s);
            if (rq.empty()) break;
            {
                std::lock_guard<std::mutex> lock(m);
                received.push_back(rq);
            }
            const uint16_t tid = TidOf(rq);
            if (i == 0) {
                answer(Mbap(static_cast<uint16_t>(tid + 5), 1, {3, 2, 0, 7}));
                answer(Mbap(tid, 2, {3, 2, 0, 7}));
            } else if (i == 1) {
                answer(Mbap(tid, 1, {4, 2, 0, 7}));
            } else if (i == 2) {
                // The reply of the first request of this pair comes only after the second
                // went out: the master has given up on it.
                std::vector<uint8_t> next = p.ReadRequest(s);
                {
                    std::lock_guard<std::mutex> lock(m);
                    received.push_back(next);
                }
                answer(Mbap(tid, 1, {3, 2, 0, 8}));
                answer(Mbap(TidOf(next), 1, {3, 2, 0, 9}));
                ++i;
            }
        }
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    uint16_t w = 0;
    EXPECT_EQ(Read4X(h, 100, 1, &w), 0);  // wrong transaction, then wrong unit
    EXPECT_EQ(Read4X(h, 100, 1, &w), 0);  // wrong function
    SetReplyTimeout(h, 10);
    EXPECT_EQ(Read4X(h, 100, 1, &w), 0);  // times out: the peer waits for the next request
    SetReplyTimeout(h, 300);
    EXPECT_GT(Read4X(h, 100, 1, &w), 0) << LinkErrorText(h);
    EXPECT_EQ(w, 9);
    CloseLink(h);

    const std::vector<FrameRecord> r = recorder_.Records();
    const struct {
        Direction direction;
        DropReason reason;
        const char* summary;
    } kExpected[] = {
        {Direction::kSent, DropReason::kNone, "read 4x 100 unit 1"},
        {Direction::kDropped, DropReason::kWrongTransaction,
         "dropped: wrong transaction (reply 1 register)"},
        {Direction::kDropped, DropReason::kWrongUnit, "dropped: wrong unit (reply 1 register)"},
        {Direction::kSent, DropReason::kNone, "read 4x 100 unit 1"},
        {Direction::kDropped, DropReason::kWrongFunction,
         "dropped: wrong function (reply 1 register)"},
        {Direction::kSent, DropReason::kNone, "read 4x 100 unit 1"},
        {Direction::kSent, DropReason::kNone, "read 4x 100 unit 1"},
        {Direction::kDropped, DropReason::kLateReply, "dropped: late reply (reply 1 register)"},
        {Direction::kReceived, DropReason::kNone, "reply 1 register"},
    };
    ASSERT_EQ(r.size(), std::size(kExpected));
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].direction, kExpected[i].direction) << i;
        EXPECT_EQ(r[i].dropReason, kExpected[i].reason) << i;
        EXPECT_EQ(r[i].transport, traffic::Transport::kModbusTcp) << i;
        EXPECT_EQ(Summary(r[i]), kExpected[i].summary) << i;
    }
    // The bytes are the wire's: the requests as the peer read them, the rest as it sent them.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(received.size(), 4u);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(r[0].bytes, received[0]);
    EXPECT_EQ(r[1].bytes, sent[0]);
    EXPECT_EQ(r[2].bytes, sent[1]);
    EXPECT_EQ(r[3].bytes, received[1]);
    EXPECT_EQ(r[4].bytes, sent[2]);
    EXPECT_EQ(r[7].bytes, sent[3]);
    EXPECT_EQ(r[8].bytes, sent[4]);
    // Only the reply has a round trip: from its request's send to its arrival.
    for (size_t i = 0; i + 1 < r.size(); ++i)
        EXPECT_EQ(r[i].roundTripMicros, traffic::kNoRoundTrip) << i;
    EXPECT_GE(r[8].roundTripMicros, 0);
    EXPECT_GE(r[8].monotonicMicros - r[8].roundTripMicros, r[6].monotonicMicros);
}

// An id up to half the id range behind the request's own is a late reply to an earlier
// request; one further off was never this handle's.
TEST_F(LinkTap, TcpIdsUpToHalfTheRangeBehindAreLateReplies) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        std::vector<uint8_t> rq = p.ReadRequest(s);
        if (rq.empty()) return;
        const uint16_t tid = TidOf(rq);
        ScriptedPeer::Send(s, Mbap(static_cast<uint16_t>(tid - 0x7FFF), 1, {3, 2, 0, 7}));
        ScriptedPeer::Send(s, Mbap(static_cast<uint16_t>(tid - 0x8000), 1, {3, 2, 0, 7}));
        ScriptedPeer::Send(s, Mbap(tid, 1, {3, 2, 0, 9}));
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    uint16_t w = 0;
    EXPECT_GT(Read4X(h, 100, 1, &w), 0) << LinkErrorText(h);
    EXPECT_EQ(w, 9);
    CloseLink(h);
    const std::vector<FrameRecord> r = recorder_.Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].dropReason, DropReason::kLateReply);
    EXPECT_EQ(r[2].dropReason, DropReason::kWrongTransaction);
    EXPECT_EQ(r[3].direction, Direction::kReceived);
}

// A reply frame longer than any buffer is dropped from its header on.
TEST_F(LinkTap, TcpFrameTooLong) {
    ScriptedPeer peer([&](ScriptedPeer& p, platform::Socket s, int) {
        std::vector<uint8_t> rq = p.ReadRequest(s);
        if (!rq.empty()) ScriptedPeer::Send(s, {rq[0], rq[1], 0, 0, 0x01, 0x2C, 1, 3});
        p.Keep(s);
    });
    LinkHandle* h = OpenModbusTCP("127.0.0.1", peer.port(), 1);
    ASSERT_NE(h, nullptr);
    uint16_t w = 0;
    EXPECT_EQ(Read4X(h, 1, 1, &w), 0);
    CloseLink(h);
    const std::vector<FrameRecord> r = recorder_.Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].direction, Direction::kDropped);
    EXPECT_EQ(Summary(r[1]), "dropped: frame too long");
    EXPECT_EQ(r[1].bytes.size(), 6u) << "the header that gave the length";
}

// On a serial line: a reply with a damaged check, and a reply that comes after its request
// gave up, appear as dropped lines with their reasons; the request's bytes are the line's.
struct SerialCase {
    const char* listener;
    LinkHandle* (*open)(const char* port, int slave);
    const char* request;  // read 4x 100 unit 1
    const char* badCheck;
    const char* reply;  // one register of 0
};

std::string Hex(const std::string& text) {
    return traffic::hexBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class SerialLinkTap : public ::testing::TestWithParam<SerialCase> {
  protected:
    void SetUp() override { LinkTrafficTap().attach(&recorder_); }
    void TearDown() override { LinkTrafficTap().detach(&recorder_); }
    Recorder recorder_;
};

TEST_P(SerialLinkTap, BadCheck) {
    const SerialCase& c = GetParam();
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({c.listener, "pty", "--garble-every", "1"}));
    LinkHandle* h = c.open(sim.line.c_str(), 1);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 30);
    uint16_t w = 0;
    EXPECT_EQ(Read4X(h, 100, 1, &w), 0);
    CloseLink(h);
    sim.Stop();
    const std::vector<FrameRecord> r = recorder_.Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(traffic::hexBytes(r[0].bytes.data(), r[0].bytes.size()), c.request);
    EXPECT_EQ(Summary(r[0]), "read 4x 100 unit 1");
    EXPECT_EQ(r[1].direction, Direction::kDropped);
    EXPECT_EQ(Summary(r[1]), c.badCheck);
}

TEST_P(SerialLinkTap, LateReply) {
    const SerialCase& c = GetParam();
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({c.listener, "pty", "--delay", "300"}));
    LinkHandle* h = c.open(sim.line.c_str(), 1);
    ASSERT_NE(h, nullptr);
    // Late, but within twice the timeout: the next request waits for it to pass.
    SetReplyTimeout(h, 20);
    uint16_t w = 0;
    EXPECT_EQ(Read4X(h, 100, 1, &w), 0);
    SetReplyTimeout(h, 200);
    EXPECT_GT(Read4X(h, 100, 1, &w), 0) << LinkErrorText(h);
    CloseLink(h);
    sim.Stop();
    const std::vector<FrameRecord> r = recorder_.Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].direction, Direction::kSent);
    EXPECT_EQ(r[1].direction, Direction::kDropped);
    EXPECT_EQ(Summary(r[1]), "dropped: late reply (reply 1 register)");
    EXPECT_EQ(traffic::hexBytes(r[1].bytes.data(), r[1].bytes.size()), c.reply);
    EXPECT_EQ(r[2].direction, Direction::kSent);
    EXPECT_EQ(r[3].direction, Direction::kReceived);
    EXPECT_EQ(traffic::hexBytes(r[3].bytes.data(), r[3].bytes.size()), c.reply);
    EXPECT_EQ(Summary(r[3]), "reply 1 register");
    EXPECT_GE(r[3].roundTripMicros, 300000) << "the device's delay";
}

const std::string kAsciiRequest = Hex(":01030063000198\r\n");
const std::string kAsciiReply = Hex(":0103020000FA\r\n");

INSTANTIATE_TEST_SUITE_P(
    Framings, SerialLinkTap,
    ::testing::Values(SerialCase{"--rtu", OpenModbusRTU, "01 03 00 63 00 01 74 14",
                                 "dropped: bad CRC", "01 03 02 00 00 B8 44"},
                      SerialCase{"--ascii", OpenModbusAscii, kAsciiRequest.c_str(),
                                 "dropped: bad LRC", kAsciiReply.c_str()}),
    [](const auto& info) { return std::string(info.param.listener + 2); });

// Sy/Max: the message frames, the acknowledgements and fill of the link each as a frame of its
// own; a reply whose check the device damaged is dropped and refused with NAK, and the resent
// reply taken.
TEST_F(LinkTap, SymaxFramesAndLinkCharacters) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--symax", "pty", "--garble-every", "2"}));
    Route route;
    route.count = 1;
    route.drops[0] = 1;
    LinkHandle* h = OpenSymax(sim.line.c_str(), 0, &route);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 200);
    uint16_t w = 0x1234;
    EXPECT_EQ(Write4X(h, 100, 1, &w), 1) << LinkErrorText(h);
    EXPECT_EQ(Read4X(h, 100, 1, &w), 1) << LinkErrorText(h);
    CloseLink(h);
    EXPECT_EQ(sim.Stop(), 0);

    std::vector<std::string> lines;
    for (const FrameRecord& r : recorder_.Records()) {
        EXPECT_EQ(r.transport, traffic::Transport::kSymax);
        if (Summary(r).find("fill") != std::string::npos) continue;  // paced by the line
        lines.push_back(std::string(1, static_cast<char>(r.direction)) + " " + Summary(r));
    }
    const std::vector<std::string> expected = {
        "> write 4x 100 tn 0, DC1",     "< ACK DC1", "< reply write done tn 0, DC1", "> ACK DC1",
        "> read 4x 100 tn 1, DC2",      "< ACK DC2", "! dropped: bad BCC",           "> NAK",
        "< reply 1 register tn 1, DC2", "> ACK DC2"};
    EXPECT_EQ(lines, expected);
}

// The Sy/Max receiver byte by byte: a reply sent again is a duplicate, a reply with another
// transaction number a stranger's, a stray byte noise; acknowledgements are frames of their own.
TEST_F(LinkTap, SymaxDuplicatesStrangersAndNoise) {
    PoolAddBuffers(4);
    LinkHandle h;
    InstallSymaxLink(&h);
    h.kind = LINK_SYMAX;
    h.expectedTransnum = 5;
    const uint8_t route[] = {0x30, 0x31};
    const uint8_t reply[] = {0x86, 5, 0, 0, 0x12, 0x34};
    const uint8_t stranger[] = {0x86, 0x40, 0, 0, 0x12, 0x34};
    std::vector<uint8_t> bytes;
    AppendSymaxFrame(false, 0x11, route, 2, reply, sizeof reply, bytes);
    AppendSymaxFrame(false, 0x11, route, 2, reply, sizeof reply, bytes);
    AppendSymaxFrame(false, 0x12, route, 2, stranger, sizeof stranger, bytes);
    bytes.insert(bytes.end(), {0x10, 0x12, 0x55});
    for (uint8_t b : bytes)
        SymaxReceiveByte(&h, b);
    std::vector<std::string> lines;
    for (const FrameRecord& r : recorder_.Records())
        lines.push_back(std::string(1, static_cast<char>(r.direction)) + " " + Summary(r));
    const std::vector<std::string> expected = {
        "< reply 1 register tn 5, DC1", "! dropped: duplicate (reply 1 register tn 5, DC1)",
        "! dropped: wrong transaction (reply 1 register tn 64, DC2)", "< ACK DC2",
        "! dropped: noise"};
    EXPECT_EQ(lines, expected);
    PoolGiveAll(&h.rxQueue);
    PoolGive(h.rxBuffer);
}

// Without a listener nothing is recorded, and the link works as before.
TEST(LinkTapIdle, NoListenerNoRecords) {
    EXPECT_FALSE(LinkTapping());
    Recorder r;
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    LinkHandle* h = OpenModbusTCP("127.0.0.1", static_cast<unsigned>(sim.port), 1);
    ASSERT_NE(h, nullptr);
    uint16_t w = 0;
    EXPECT_GT(Read4X(h, 1, 1, &w), 0);
    LinkTrafficTap().attach(&r);
    EXPECT_GT(Read4X(h, 1, 1, &w), 0);
    LinkTrafficTap().detach(&r);
    EXPECT_GT(Read4X(h, 1, 1, &w), 0);
    CloseLink(h);
    EXPECT_EQ(r.Records().size(), 2u) << "the one exchange made while it listened";
}

}  // namespace
