// The Sy/Max link as the controller plays it: frames taken, acknowledged, refused and answered
// byte for byte, replies sent again when refused, and the master's own link machines talking to
// it in memory.
#include "tools/devsim/framer_symax.h"

#include <gtest/gtest.h>

#include <optional>

#include "fieldbus/internal/link_handle.h"
#include "fieldbus/link.h"
#include "fieldbus/symax_link.h"
#include "fieldbus/symax_route.h"
#include "hex.h"

using namespace devsim;

namespace {

// The master's read of 10 registers from register 1, transnum 5, route "01".
const char* const kReadBcc = "10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 5B";
const char* const kReadCrc = "10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 70 54";
// Its reply with registers 1 = 0x1234 and 2 = 0x0010 (a doubled DLE), the rest 0.
const char* const kReplyBcc =
    "10 01 11 30 31 10 02 86 05 00 00 12 34 00 10 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 10 03 78";
const char* const kReplyCrc =
    "10 01 11 30 31 10 02 86 05 00 00 12 34 00 10 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 10 03 9E A1";

// The same reply sent with DC2.
const char* const kReplyBcc2 =
    "10 01 12 30 31 10 02 86 05 00 00 12 34 00 10 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 10 03 77";

class SymaxFraming : public ::testing::Test {
  protected:
    SymaxFraming() : station({1}, false, HandlerOptions{}), faults(FaultPlan{}) {
        station.units().front().memory->holding[0] = 0x1234;
        station.units().front().memory->holding[1] = 0x0010;
    }
    std::unique_ptr<Framer> Make(bool crc = false, const FaultPlan& plan = {}) {
        faults.emplace(plan);
        FramerSettings s;
        s.symax.crc = crc;
        s.faults = &*faults;
        return MakeFramer(Protocol::kSymax, station, s);
    }
    // What the framer sends for the bytes, fed one at a time: "L:" for link bytes, "R:" for a
    // reply, each with its hex.
    static std::vector<std::string> Feed(Framer& f, const std::vector<uint8_t>& bytes) {
        std::vector<Exchange> out;
        for (uint8_t b : bytes)
            f.Receive(&b, 1, out);
        return Render(out);
    }
    static std::vector<std::string> Quiet(Framer& f) {
        std::vector<Exchange> out;
        f.Silence(out);
        return Render(out);
    }
    static std::vector<std::string> Render(const std::vector<Exchange>& out) {
        std::vector<std::string> r;
        for (const Exchange& ex : out)
            r.push_back((ex.link ? "L:" : "R:") + ToHex(ex.reply));
        return r;
    }
    static std::string L(const std::string& hex) { return "L:" + ToHex(Hex(hex)); }
    static std::string R(const std::string& hex) { return "R:" + ToHex(Hex(hex)); }

    Station station;
    std::optional<FaultState> faults;
};

using Sent = std::vector<std::string>;

TEST_F(SymaxFraming, ReadIsAcknowledgedWithDc1ThenAnswered) {
    for (bool crc : {false, true}) {
        auto f = Make(crc);
        EXPECT_EQ(Feed(*f, Hex(crc ? kReadCrc : kReadBcc)),
                  (Sent{L("10 11"), R(crc ? kReplyCrc : kReplyBcc)}))
            << crc;
        EXPECT_TRUE(f->Pending()) << "the reply waits for its acknowledgement";
        // The master's enquiry gets the last acknowledgement again.
        EXPECT_EQ(Feed(*f, Hex("10 05")), Sent{L("10 11")});
        EXPECT_TRUE(Feed(*f, Hex("10 11")).empty());
        EXPECT_FALSE(f->Pending());
    }
}

TEST_F(SymaxFraming, BadFramesAreRefusedWithNakAndForgotten) {
    const struct {
        const char* what;
        bool crc;
        const char* bytes;
    } cases[] = {
        {"block check", false, "10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 5C"},
        {"CRC low byte", true, "10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 70 55"},
        {"CRC high byte", true, "10 01 11 30 31 10 02 00 05 00 00 00 09 10 03 71"},
        {"block check in CRC mode", true, kReadBcc},
        {"sequence character", false, "10 01 13"},
        {"stray DLE pair in the body", false, "10 01 11 30 31 10 02 00 10 41"},
        {"DLE pair in the route", false, "10 01 11 30 10 03"},
        {"route of 17 characters", false, "10 01 11 3030303030303030 3030303030303030 30"},
    };
    for (const auto& c : cases) {
        auto f = Make(c.crc);
        EXPECT_EQ(Feed(*f, Hex(c.bytes)), Sent{L("10 15")}) << c.what;
        EXPECT_EQ(Feed(*f, Hex("10 05")), Sent{L("10 15")}) << c.what;
        // The link is ready for the next frame.
        EXPECT_EQ(Feed(*f, Hex(c.crc ? kReadCrc : kReadBcc)).size(), 2u) << c.what;
    }
    // A body longer than any message.
    auto f = Make();
    std::vector<uint8_t> longBody = Hex("10 01 11 30 31 10 02");
    longBody.insert(longBody.end(), 264, 0x00);
    EXPECT_EQ(Feed(*f, longBody), Sent{L("10 15")});
}

TEST_F(SymaxFraming, NewStartInsideAFrameDiscardsTheOldOne) {
    auto f = Make();
    std::vector<uint8_t> bytes = Hex("10 01 11 30 31 10 02 00 05 00");
    std::vector<uint8_t> full = Hex(kReadBcc);
    bytes.insert(bytes.end(), full.begin(), full.end());
    EXPECT_EQ(Feed(*f, bytes), (Sent{L("10 11"), R(kReplyBcc)}));
}

TEST_F(SymaxFraming, RefusedReplyIsSentAgainEightTimesThenDropped) {
    auto f = Make();
    ASSERT_EQ(Feed(*f, Hex(kReadBcc)).size(), 2u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Feed(*f, Hex(i == 4 ? "10 16" : "10 15")), Sent{L(kReplyBcc)}) << i;
    // The busy signal above gave a fresh set of eight.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Feed(*f, Hex("10 15")), Sent{L(kReplyBcc)}) << i;
    EXPECT_TRUE(Feed(*f, Hex("10 15")).empty());
    EXPECT_FALSE(f->Pending());
    EXPECT_TRUE(Feed(*f, Hex("10 11")).empty()) << "nothing waits for it any more";
}

TEST_F(SymaxFraming, SequenceTogglesOnAcknowledgementAndTheWrongOneRefuses) {
    auto f = Make();
    ASSERT_EQ(Feed(*f, Hex(kReadBcc)).size(), 2u);
    EXPECT_TRUE(Feed(*f, Hex("10 11")).empty());
    // The master's next frame carries DC2 and is acknowledged so; the reply carries DC2 too.
    const char* reply2 = "10 01 12 30 31 10 02 86 06 00 00 12 34 10 03 96";
    EXPECT_EQ(Feed(*f, Hex("10 01 12 30 31 10 02 00 06 00 00 00 00 10 03 62")),
              (Sent{L("10 12"), R(reply2)}));
    EXPECT_EQ(Feed(*f, Hex("10 11")), Sent{L(reply2)}) << "DC1 refuses a frame sent with DC2";
    EXPECT_TRUE(Feed(*f, Hex("10 12")).empty());
    EXPECT_FALSE(f->Pending());
    // An acknowledgement inside a frame is one, and leaves the frame intact.
    EXPECT_EQ(Feed(*f, Hex("10 01 11 30 31 10 02 00 06 10 12 00 00 00 00 10 03 63")),
              (Sent{L("10 11"), R("10 01 11 30 31 10 02 86 06 00 00 12 34 10 03 97")}));
}

TEST_F(SymaxFraming, QuietLineWhileWaitingBringsEnquiriesThenGivesUp) {
    auto f = Make();
    EXPECT_TRUE(Quiet(*f).empty());
    ASSERT_EQ(Feed(*f, Hex(kReadBcc)).size(), 2u);
    EXPECT_GE(f->SilenceMs(), 1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(Quiet(*f), Sent{L("10 05")}) << i;
    EXPECT_TRUE(Quiet(*f).empty());
    EXPECT_FALSE(f->Pending());
}

TEST_F(SymaxFraming, ReplyCarriesTheRouteBackAndOtherDropsGetIllegalRoute) {
    auto f = Make();
    // Through drop 10 to drop 1: the reply goes back through 10.
    EXPECT_EQ(Feed(*f, Hex("10 01 11 30 41 30 31 10 02 00 06 00 00 00 00 10 03 F2")),
              (Sent{L("10 11"), R("10 01 11 30 31 30 41 10 02 86 06 00 00 12 34 10 03 26")}));
    EXPECT_TRUE(Feed(*f, Hex("10 11")).empty());
    // To drop 2: taken on the link, answered with error 29.
    EXPECT_EQ(Feed(*f, Hex("10 01 11 30 32 10 02 00 07 00 00 00 00 10 03 61")),
              (Sent{L("10 11"), R("10 01 12 30 32 10 02 A2 07 1D 10 03 A1")}));
}

TEST_F(SymaxFraming, LinkFaultsRefuseOrLeaveFramesUnacknowledged) {
    FaultPlan nak;
    nak.nakEvery = 2;
    FaultPlan syn;
    syn.synEvery = 2;
    FaultPlan noAck;
    noAck.noAck = true;
    const struct {
        const char* what;
        FaultPlan plan;
        Sent second;   // what the second of three equal frames gets
        Sent enquiry;  // what an enquiry after it gets
    } cases[] = {
        {"nak", nak, {L("10 15")}, {L("10 15")}},
        {"syn", syn, {L("10 16")}, {L("10 11")}},
        {"no ack", noAck, {R(kReplyBcc2)}, {}},
    };
    for (const auto& c : cases) {
        auto f = Make(false, c.plan);
        Sent taken = c.plan.noAck ? Sent{R(kReplyBcc)} : Sent{L("10 11"), R(kReplyBcc)};
        EXPECT_EQ(Feed(*f, Hex(kReadBcc)), taken) << c.what;
        EXPECT_TRUE(Feed(*f, Hex("10 11")).empty()) << c.what;
        EXPECT_EQ(Feed(*f, Hex(kReadBcc)), c.second) << c.what;
        EXPECT_EQ(Feed(*f, Hex("10 05")), c.enquiry) << c.what;
        // The third is taken; its reply carries DC2, the first having been acknowledged.
        Sent third = Feed(*f, Hex(kReadBcc));
        ASSERT_FALSE(third.empty()) << c.what;
        EXPECT_EQ(third.back(), R(kReplyBcc2)) << c.what;
    }
}

TEST_F(SymaxFraming, CorruptAndGarbleBreakTheCheckOfAReply) {
    auto f = Make();
    for (bool garble : {false, true}) {
        std::vector<uint8_t> reply = Hex(kReplyBcc);
        if (garble)
            f->Garble(reply);
        else
            f->Corrupt(reply);
        std::vector<uint8_t> clean = Hex(kReplyBcc);
        ASSERT_EQ(reply.size(), clean.size());
        size_t differ = 0;
        for (size_t i = 0; i < reply.size(); ++i)
            differ += reply[i] != clean[i];
        EXPECT_EQ(differ, 1u);
        EXPECT_EQ(reply.back() != clean.back(), garble);
        // Fed back to a link, the damaged frame is refused.
        EXPECT_EQ(Feed(*Make(), reply), Sent{L("10 15")}) << garble;
    }
}

// The master's own link machines against the framer, in memory: the master's writer sends in
// chunks of 8 bytes, every byte the framer sends goes to the master's receive machine.
class MasterAndDevice : public SymaxFraming {
  protected:
    void SetUp() override {
        fieldbus::PoolAddBuffers(4);
        fieldbus::InstallSymaxLink(&master);
        master.magic = fieldbus::kLinkMagic;
        master.kind = fieldbus::LINK_SYMAX;
    }
    void TearDown() override {
        fieldbus::PoolGiveAll(&master.rxQueue);
        fieldbus::PoolGiveAll(&master.txQueue);
        fieldbus::PoolGive(master.txBuffer);
        fieldbus::PoolGive(master.rxBuffer);
        master.magic = 0;
    }
    // Sends one body to drop 1 and runs both ends until the master has the reply and both
    // links are idle; returns the reply body, empty when none came.
    std::vector<uint8_t> Exchange(Framer& f, const std::vector<uint8_t>& body) {
        fieldbus::MessageBuffer* m = fieldbus::PoolTake();
        if (!m) return {};
        fieldbus::Route r;
        r.count = 1;
        r.drops[0] = 1;
        fieldbus::EncodeSymaxRoute(r, m->route);
        std::copy(body.begin(), body.end(), m->body);
        m->length = static_cast<uint16_t>(body.size());
        master.expectedTransnum = body[1];
        master.txQueue.Append(m);
        fieldbus::MessageBuffer* reply = nullptr;
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> chunk;
            for (unsigned c; chunk.size() < 8 && (c = fieldbus::SymaxTransmitByte(&master)) < 256;)
                chunk.push_back(static_cast<uint8_t>(c));
            std::vector<devsim::Exchange> out;
            f.Receive(chunk.data(), chunk.size(), out);
            for (const devsim::Exchange& ex : out)
                for (uint8_t b : ex.reply)
                    fieldbus::SymaxReceiveByte(&master, b);
            if (!reply) reply = master.rxQueue.Take();
            if (reply && chunk.empty() && out.empty() && !f.Pending()) break;
        }
        if (!reply) return {};
        std::vector<uint8_t> got(reply->body, reply->body + reply->length);
        fieldbus::Route back;
        EXPECT_TRUE(fieldbus::DecodeSymaxRoute(reply->route, fieldbus::kRouteAreaSize, &back));
        fieldbus::PoolGive(reply);
        EXPECT_EQ(master.txState, 0) << "the master's frame was acknowledged";
        return got;
    }
    fieldbus::LinkHandle master;
};

TEST_F(MasterAndDevice, ReadsAndWritesOfWholeBodiesWithBothChecks) {
    for (bool crc : {false, true}) {
        master.crcCheck = crc;
        auto f = Make(crc);
        // 128 words of 0x1010: every data byte is a DLE.
        std::vector<uint8_t> write = {0x02, 0x21, 0x00, 0x00};
        write.insert(write.end(), 256, 0x10);
        write.insert(write.end(), {0xFF, 0xFF});
        std::vector<uint8_t> reply = Exchange(*f, write);
        ASSERT_EQ(reply.size(), 260u) << crc;
        EXPECT_EQ(ToHex(reply.data(), 6), "802100001010");
        EXPECT_EQ(station.units().front().memory->holding[127], 0x1010);
        // The largest reply: a priority read of 128 registers fills a 263-byte body.
        reply = Exchange(*f, Hex("20 22 00 00 00 0000 00 7F"));
        ASSERT_EQ(reply.size(), 263u) << crc;
        EXPECT_EQ(ToHex(reply.data(), 9), "902200000000001010");
        station.units().front().memory->holding[0] = 0x1234;
    }
}

TEST_F(MasterAndDevice, RefusedFramesAreSentAgainByEitherSide) {
    FaultPlan plan;
    plan.nakEvery = 2;
    plan.synEvery = 3;
    auto f = Make(false, plan);
    for (uint8_t tn = 1; tn <= 6; ++tn) {
        std::vector<uint8_t> reply = Exchange(*f, {0x00, tn, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(ToHex(reply), ToHex({0x86, tn, 0x00, 0x00, 0x12, 0x34})) << int(tn);
    }
}

}  // namespace
