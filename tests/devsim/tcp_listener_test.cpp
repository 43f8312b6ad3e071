// Several clients at once on one in-process listener: every read sees whole block writes, and a
// client that floods the server does not keep the others waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "fieldbus/modbus_wire.h"
#include "platform/wait.h"
#include "raw_client.h"
#include "tools/devsim/tcp_listener.h"

using namespace devsim;

namespace {

// Modbus lets a write of this kind carry at most 123 registers, and WriteBlock puts 2 * kBlock
// into a single byte, so kBlock must stay within that.
constexpr int kBlock = 20;

// Builds a function 16 request that gives all kBlock registers from address 0 the same value. The
// readers rely on this: two different values in one reply mean that it mixes two states of the
// block.
std::vector<uint8_t> WriteBlock(uint16_t value) {
    std::vector<uint8_t> pdu = {16, 0, 0, 0, kBlock, 2 * kBlock};
    for (int i = 0; i < kBlock; ++i) {
        pdu.push_back(static_cast<uint8_t>(value >> 8));
        pdu.push_back(static_cast<uint8_t>(value));
    }
    return pdu;
}

class MultiClient : public ::testing::Test {
  protected:
    explicit MultiClient(const ListenerLimits& limits = {})
        : listener{Protocol::kModbusTcp, station, faults, stop, limits} {}
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(listener.Open("127.0.0.1", 0, &error)) << error;
        listener.Start();
    }
    void TearDown() override {
        // The signal must come before Join, which waits for the listener to end.
        stop.Signal();
        listener.Join();
    }

    Station station{{1}, false, HandlerOptions{}};
    FaultState faults{FaultPlan{}};
    platform::WakeUp stop;
    // Declared last, so the station, fault state and wake-up handed to its constructor exist
    // before it and are destroyed after it.
    TcpListener listener;
};

TEST_F(MultiClient, ReadersSeeWholeBlockWritesOfConcurrentWriters) {
    std::atomic<int> torn{0}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            RawClient c;
            if (!c.Connect(listener.port())) return void(++failures);
            for (uint16_t i = 0; i < 200; ++i) {
                // The writers' ranges do not meet: 0x1000, 0x2000 and 0x3000, each plus at most
                // 199, so a mix of two writers' blocks shows as unequal registers. Reading the
                // 12-byte reply, 7 of header and 5 of PDU, before the next write keeps the stream
                // in step.
                uint16_t v = static_cast<uint16_t>((w + 1) * 0x1000 + i);
                if (!c.Send(Mbap(i, 1, WriteBlock(v))) || c.Read(12).size() != 12)
                    return void(++failures);
            }
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            RawClient c;
            if (!c.Connect(listener.port())) return void(++failures);
            for (uint16_t i = 0; i < 200; ++i) {
                if (!c.Send(Mbap(i, 1, ReadHolding(0, kBlock)))) return void(++failures);
                std::vector<uint8_t> reply = c.Read(9 + 2 * kBlock);
                if (reply.size() != 9u + 2 * kBlock) return void(++failures);
                // The data begin after 9 bytes: the 7-byte header, the function and the byte
                // count. The other 19 registers are compared with the first.
                for (int k = 1; k < kBlock; ++k)
                    if (fieldbus::Get16(&reply[9 + 2 * k]) != fieldbus::Get16(&reply[9])) ++torn;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
}

TEST_F(MultiClient, FloodingClientDoesNotStarveTheOthers) {
    constexpr int kFlood = 500;
    RawClient flood;
    ASSERT_TRUE(flood.Connect(listener.port()));
    std::vector<uint8_t> burst;
    for (uint16_t t = 1; t <= kFlood; ++t) {
        std::vector<uint8_t> f = Mbap(t, 1, ReadHolding(0, 100));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    // Sent from its own thread because a send may block: the flood's replies, 500 times 209 bytes,
    // are not read until the other client has been served 20 times.
    std::thread flooder([&] { flood.Send(burst); });
    // Another client is answered while the flood is still being worked through.
    RawClient other;
    ASSERT_TRUE(other.Connect(listener.port()));
    for (uint16_t t = 1; t <= 20; ++t) {
        ASSERT_TRUE(other.Send(Mbap(t, 1, ReadHolding(8187, 1))));
        std::vector<uint8_t> reply = other.Read(11);
        ASSERT_EQ(reply.size(), 11u) << t;
        EXPECT_EQ(fieldbus::Get16(reply.data()), t);
    }
    // Every flood reply arrives, in order.
    for (uint16_t t = 1; t <= kFlood; ++t) {
        std::vector<uint8_t> reply = flood.Read(9 + 200);
        ASSERT_EQ(reply.size(), 209u) << t;
        ASSERT_EQ(fieldbus::Get16(reply.data()), t);
    }
    flooder.join();
}

TEST_F(MultiClient, IdleHoldersOfEveryPlaceDoNotShutANewClientOut) {
    // Must equal the number of clients the listener's default limits allow, as the test counts on
    // the 65th connection pushing out the first.
    constexpr int kPlaces = 64;
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < kPlaces; ++i) {
        holders.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(holders.back()->Connect(listener.port())) << i;
        // Half of them send half a header and then nothing.
        if (i % 2) {
            ASSERT_TRUE(holders.back()->Send({0, 1, 0}));
        }
    }
    // Every holder has its place before the newcomer comes.
    RawClient last;
    ASSERT_TRUE(last.Connect(listener.port()));
    ASSERT_TRUE(last.Send(Mbap(1, 1, ReadHolding(0, 1))));
    // Reading this reply first settles the order: last has its place and has just been active
    // before the newcomer connects.
    ASSERT_EQ(last.Read(11).size(), 11u) << "the 65th client is served";
    RawClient newcomer;
    ASSERT_TRUE(newcomer.Connect(listener.port()));
    ASSERT_TRUE(newcomer.Send(Mbap(2, 1, ReadHolding(0, 1))));
    EXPECT_EQ(newcomer.Read(11).size(), 11u);
    // The places went to the two clients that were idle longest, and nobody else lost one.
    EXPECT_TRUE(holders[0]->SeesClose());
    // Holder 1 is one of those that sent half a header, so an unfinished request does not protect
    // a place.
    EXPECT_TRUE(holders[1]->SeesClose());
    ASSERT_TRUE(last.Send(Mbap(3, 1, ReadHolding(0, 1))));
    EXPECT_EQ(last.Read(11).size(), 11u);
}

class IdleTimeout : public MultiClient {
  protected:
    IdleTimeout() : MultiClient(ListenerLimits{64, 500}) {}
};

TEST_F(IdleTimeout, ClientsIdlePastTheLimitAreClosedAndActiveOnesStay) {
    RawClient silent, partial, active;
    ASSERT_TRUE(silent.Connect(listener.port()));
    ASSERT_TRUE(partial.Connect(listener.port()));
    ASSERT_TRUE(active.Connect(listener.port()));
    ASSERT_TRUE(partial.Send({0, 1, 0, 0, 0}));
    // The active client completes a request well within every limit until the others go.
    bool silentGone = false, partialGone = false;
    for (uint16_t t = 1; t <= 100 && !(silentGone && partialGone); ++t) {
        ASSERT_TRUE(active.Send(Mbap(t, 1, ReadHolding(0, 1)))) << t;
        ASSERT_EQ(active.Read(11).size(), 11u) << t;
        // A client seen to be gone is not asked again. The two waits of 25 add up to a tenth of
        // the 500 limit, which keeps the active client's pauses short, and 100 rounds bound the
        // test if a close never comes.
        silentGone = silentGone || silent.SeesClose(25);
        partialGone = partialGone || partial.SeesClose(25);
    }
    EXPECT_TRUE(silentGone);
    EXPECT_TRUE(partialGone);
}

}  // namespace
