// Several clients at once on one in-process listener: every read sees whole block writes, and a
// client that floods the server does not keep the others waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fieldbus/modbus_wire.h"
#include "platform/poll.h"
#include "raw_client.h"
#include "tools/devsim/tcp_listener.h"

using namespace devsim;

namespace {

constexpr int kBlock = 20;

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
    void SetUp() override {
        std::string error;
        // Port 0 lets the system pick a free port, so runs in parallel do not collide; clients ask
        // port() for the number.
        ASSERT_TRUE(listener.Open("127.0.0.1", 0, &error)) << error;
        listener.Start();
    }
    void TearDown() override {
        // The signal has to come before Join, which waits for the listener that was given this
        // descriptor.
        stop.Signal();
        listener.Join();
    }

    // Declaration order matters: the listener is built from the station, the faults and the stop
    // descriptor, so they come first and are destroyed after it.
    Station station{{1}, false, HandlerOptions{}};
    FaultState faults{FaultPlan{}};
    platform::WakeFd stop;
    TcpListener listener{Protocol::kModbusTcp, station, faults, stop.fd()};
};

TEST_F(MultiClient, ReadersSeeWholeBlockWritesOfConcurrentWriters) {
    // The threads only count; the test thread judges the totals after joining them all.
    std::atomic<int> torn{0}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&, w] {
            RawClient c;
            if (!c.Connect(listener.port())) return void(++failures);
            for (uint16_t i = 0; i < 200; ++i) {
                // Each writer has its own range of values, 0x1000 to 0x10C7 for the first and
                // 0x3000 to 0x30C7 for the third. No two writes carry the same value, so a mix of
                // any two shows up as unequal registers.
                uint16_t v = static_cast<uint16_t>((w + 1) * 0x1000 + i);
                // A good reply is 12 bytes: 7 of header, the function, the address and the count.
                // An exception reply has only 9, so the read comes back short and counts as a
                // failure.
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
                // The registers start after 7 header bytes, the function and the byte count, so
                // register k is at 9 + 2k and the whole reply has 49 bytes.
                std::vector<uint8_t> reply = c.Read(9 + 2 * kBlock);
                if (reply.size() != 9u + 2 * kBlock) return void(++failures);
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
    // The burst goes out on its own thread because its replies, 209 bytes each, are not read until
    // the other client is done; a send that blocks must not hold up the test.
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

}  // namespace
