// ModBusTCP against a libmodbus server started by the test: every register kind read and
// written, with several requests in flight.
#include <gtest/gtest.h>

#include <string>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/status_codes.h"
#include "fake_link.h"
#include "peer_process.h"

using namespace engine;
using enginetest::kRoute1;

namespace {

// Milliseconds allowed for each request.
constexpr int32_t kTimeout = 3000;

// Four overlapping reads come first, each collected through its event; the remaining calls are
// synchronous and return the item count directly. Writes are verified by reading the same
// addresses back.
TEST(ModBusTCPWithLibmodbus, EveryRegisterKind) {
    int port = testsupport::FreeTcpPort();
    testsupport::PeerProcess server;
    ASSERT_TRUE(server.Start(
        {testsupport::BuiltProgram("tests/peers/libmodbus_server"), std::to_string(port)}));
    // The ready line and the port are both awaited, since the link connects in its constructor and
    // is expected to be open right after it.
    ASSERT_TRUE(server.WaitForLine("ready", 5000));
    ASSERT_TRUE(testsupport::WaitTcpPort(port, 5000));
    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(port));
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(4);

    // The server's holding register n (numbered from 1) holds 3000 + n, input register n
    // 4000 + n; coil and input n are on when n is a multiple of 3. Wire addresses count from 0.
    platform::Event events[4] = {
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual),
        platform::Event(platform::Event::kManual), platform::Event(platform::Event::kManual)};
    // Every request has its own block and event, which must outlive it because the reply is
    // delivered after the call has returned.
    uint16_t blocks[4][20];
    RequestHandle handles[4];
    for (int i = 0; i < 4; ++i) {
        handles[i] =
            link.readHoldingRegisters(kTimeout, kRoute1, 20, 100 * i, blocks[i], &events[i]);
        ASSERT_GE(handles[i], kFirstRequestHandle);
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(events[i].WaitFor(10000));
        int32_t status = -1;
        ASSERT_EQ(link.collect(handles[i], &status, nullptr), 20) << status;
        // Address 100 * i is register 100 * i + 1. For i = 2 the block covers registers 201 to
        // 220, so it starts with 3201 and ends with 3220; a reply matched to the wrong request
        // would show here.
        EXPECT_EQ(blocks[i][0], 3001 + 100 * i);
        EXPECT_EQ(blocks[i][19], 3020 + 100 * i);
    }
    uint16_t words[2];
    // Addresses 9 and 10 are input registers 10 and 11, hence 4011 in the second word.
    ASSERT_EQ(link.readInputRegisters(kTimeout, kRoute1, 2, 9, words, kSynchronous), 2);
    EXPECT_EQ(words[1], 4011);
    uint8_t bits[6];
    ASSERT_EQ(link.readCoils(kTimeout, kRoute1, 6, 0, bits, kSynchronous), 6);
    // Addresses 0 to 5 are coils 1 to 6, of which only 3 and 6 are on.
    EXPECT_EQ(bits[2] + bits[5], 2);
    EXPECT_EQ(bits[0] + bits[1] + bits[3] + bits[4], 0);
    // Starting at address 2 puts input 3, which is on, into the first item.
    ASSERT_EQ(link.readInputs(kTimeout, kRoute1, 3, 2, bits, kSynchronous), 3);
    EXPECT_EQ(bits[0], 1);

    const uint16_t values[2] = {0x1234, 0xFFFF};
    EXPECT_EQ(link.writeRegisters(kTimeout, kRoute1, 2, 700, values, kSynchronous), 2);
    EXPECT_EQ(link.writeRegister(kTimeout, kRoute1, 702, 7, kSynchronous), 1);
    uint16_t back[3];
    // One read spans the block write at 700 and 701 and the single write at 702.
    ASSERT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 3, 700, back, kSynchronous), 3);
    EXPECT_EQ(back[0], 0x1234);
    EXPECT_EQ(back[1], 0xFFFF);
    EXPECT_EQ(back[2], 7);
    const uint8_t on[3] = {1, 1, 0};
    EXPECT_EQ(link.writeCoils(kTimeout, kRoute1, 3, 800, on, kSynchronous), 3);
    // The block write left this coil off, so the sum of 3 below is reached only if the single
    // write took effect.
    EXPECT_EQ(link.writeCoil(kTimeout, kRoute1, 802, 1, kSynchronous), 1);
    ASSERT_EQ(link.readCoils(kTimeout, kRoute1, 3, 800, bits, kSynchronous), 3);
    EXPECT_EQ(bits[0] + bits[1] + bits[2], 3);
    // Beyond the server's tables: exception 2.
    EXPECT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 5, 9998, words, kSynchronous), -2);
    server.Stop();
}

}  // namespace
