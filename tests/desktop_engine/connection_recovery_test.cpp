// Faults that once left a connection stuck for all of its users: records lost to refusals,
// receivers holding bytes of a dead connection or of a frame that never completes, exception
// codes rewritten, and late serial replies taken for the next request's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/modbus_ascii.h"
#include "desktop/engine/modbus_base.h"
#include "desktop/engine/modbus_rtu.h"
#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/status_codes.h"
#include "devsim_process.h"
#include "loopback_server.h"

using namespace engine;
using enginetest::LoopbackServer;

namespace {

const RouteEntry kUnit[6][kRouteEntries] = {{0, -1}, {1, -1}, {2, -1},
                                            {3, -1}, {4, -1}, {5, -1}};  // rest zero-filled

struct Outcome {
    RequestHandle handle = 0;  // or the refusal code
    int32_t count = -1;        // what collect returned
    int32_t status = -1;
};

// One asynchronous request: issue, wait (bounded), collect.
template <class Issue>
Outcome runOne(PLCConnection& link, Issue issue) {
    platform::Event event(platform::Event::kManual);
    Outcome o;
    o.handle = issue(&event);
    if (o.handle < kFirstRequestHandle) return o;
    if (!event.WaitFor(10000)) return o;
    o.count = link.collect(o.handle, &o.status, nullptr);
    return o;
}

Outcome readOne(ModBusTCP& link, int unit, int32_t timeout, uint16_t* values, int count = 2,
                int first = 40) {
    return runOne(link, [&](EventHandle ev) {
        return link.readHoldingRegisters(timeout, kUnit[unit], count, first, values, ev);
    });
}

// Reads unit 1 until one read succeeds with its own values; false when none does in time.
bool readsAgain(ModBusTCP& link, int tries) {
    for (int i = 0; i < tries; ++i) {
        uint16_t v[2] = {0, 0};
        Outcome o = readOne(link, 1, 300, v, 2, 70 + i);
        if (o.count == 2 && o.status == kStatusOk && v[0] == 70 + i && v[1] == 71 + i) return true;
    }
    return false;
}

}  // namespace

// The peer goes away long enough for the transmit buffer to fill: requests end with 39, every one
// of them is collected, and once the peer is back on its port the connection serves again.
TEST(ConnectionRecovery, OutageWithFullTransmitBufferRecoversWhenThePeerReturns) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const uint16_t port = server.port();
    ModBusTCP link("127.0.0.1", port);
    ASSERT_TRUE(link.isOpen());
    std::vector<uint16_t> values(120, 0x5A5A);
    auto write = [&] {
        return runOne(link, [&](EventHandle ev) {
            return link.writeRegisters(100, kUnit[1], 120, 0, values.data(), ev);
        });
    };
    Outcome o = write();
    ASSERT_EQ(o.count, 120);

    server.stop();
    int full = 0;
    for (int i = 0; i < 400 && full < 40; ++i) {
        o = write();
        ASSERT_GE(o.handle, kFirstRequestHandle)
            << "refused with " << o.handle << " after " << full << " requests ended with 39";
        ASSERT_NE(o.count, -1) << "a finished request with status " << o.status
                               << " was not handed back";
        if (o.status == kStatusTransmitFull) ++full;
    }
    EXPECT_EQ(full, 40);

    ASSERT_TRUE(server.start(port));
    bool back = false;
    for (int i = 0; i < 500 && !back; ++i) {
        o = write();
        ASSERT_GE(o.handle, kFirstRequestHandle);
        ASSERT_NE(o.count, -1);
        back = o.count == 120 && o.status == kStatusOk;
        // Refusals come at once; the stream reconnects on its own every 100 ms.
        if (o.status == kStatusTransmitFull)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(back) << "the connection never served again";
}

// Sixteen writes of 120 registers with eight in flight overrun the 1024-byte transmit buffer;
// the refused ones must come back through collect like any other, round after round. The sends
// are held while the writes are queued, as the polling thread holds them, so that the buffer
// fills however fast the socket would have taken the bytes.
TEST(ConnectionRecovery, LargeWritesRefusedByTheTransmitBufferAreCollected) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    ASSERT_GT(sim.port, 0) << sim.line;
    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(8);
    std::vector<uint16_t> values(120, 7);
    int refusedByBuffer = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<platform::Event>> events;
        std::vector<RequestHandle> handles;
        link.holdSends(true);
        for (int i = 0; i < 16; ++i) {
            events.push_back(std::make_unique<platform::Event>(platform::Event::kManual));
            RequestHandle h = link.writeRegisters(3000, kUnit[1], 120, 120 * i, values.data(),
                                                  events.back().get());
            if (h < kFirstRequestHandle) link.holdSends(false);
            ASSERT_GE(h, kFirstRequestHandle) << "round " << round << " request " << i;
            handles.push_back(h);
        }
        link.holdSends(false);
        for (int i = 0; i < 16; ++i) {
            ASSERT_TRUE(events[static_cast<size_t>(i)]->WaitFor(10000));
            int32_t status = -1;
            int32_t count = link.collect(handles[static_cast<size_t>(i)], &status, nullptr);
            ASSERT_NE(count, -1) << "status " << status << " not handed back";
            if (status == kStatusTransmitFull) {
                ++refusedByBuffer;
            } else {
                ASSERT_EQ(status, kStatusOk);
                EXPECT_EQ(count, 120);
            }
        }
    }
    EXPECT_GT(refusedByBuffer, 0) << "the transmit buffer never filled: the test proves nothing";
}

// A peer that sends part of a header and closes: after the reconnect the next replies must be
// read from a clean start, while another request is still in flight (so no timeout clears
// anything on its own).
TEST(ConnectionRecovery, BytesOfAClosedConnectionDoNotPrefixTheNextOnesReplies) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(2);
    platform::Event silent(platform::Event::kManual);
    uint16_t unused[2];
    RequestHandle waiting = link.readHoldingRegisters(60000, kUnit[2], 2, 0, unused, &silent);
    ASSERT_GE(waiting, kFirstRequestHandle);

    uint16_t v[2];
    Outcome cut = readOne(link, 4, 300, v);
    EXPECT_EQ(cut.status, kStatusConnectionClosed);  // the peer closed mid-reply
    EXPECT_TRUE(readsAgain(link, 30)) << "no reply matched after the reconnect";
    EXPECT_GE(server.connections(), 2);
}

// A request sent on a connection that the peer resets ends with that reason as the stream
// reconnects, not with a timeout long after; the new connection serves.
TEST(ConnectionRecovery, ARequestOnAResetConnectionSaysSo) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    ASSERT_TRUE(readsAgain(link, 3));
    uint16_t unused[2];
    Outcome reset = runOne(link, [&](EventHandle ev) {
        RequestHandle h = link.readHoldingRegisters(60000, kUnit[2], 2, 0, unused, ev);
        server.resetConnection();
        return h;
    });
    EXPECT_EQ(reset.status, kStatusConnectionReset);
    EXPECT_STREQ(link.statusText(reset.status), "Connection Reset");
    EXPECT_TRUE(readsAgain(link, 30));
}

// While nothing listens, requests say that the connection is refused (after the close and the
// reset that lead there), never that the device did not answer; the peer's return ends it.
TEST(ConnectionRecovery, RequestsWhileThePeerIsGoneSayTheConnectionIsRefused) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const uint16_t port = server.port();
    ModBusTCP link("127.0.0.1", port);
    ASSERT_TRUE(link.isOpen());
    ASSERT_TRUE(readsAgain(link, 3));
    server.stop();
    bool refused = false;
    for (int i = 0; i < 30 && !refused; ++i) {
        uint16_t v[2];
        const int32_t status = readOne(link, 1, 300, v).status;
        EXPECT_TRUE(status == kStatusConnectionClosed || status == kStatusConnectionReset ||
                    status == kStatusConnectionRefused)
            << "read " << i << " ended with " << status;
        refused = status == kStatusConnectionRefused;
    }
    EXPECT_TRUE(refused);
    EXPECT_STREQ(link.statusText(kStatusConnectionRefused), "Connection Refused");
    ASSERT_TRUE(server.start(port));
    EXPECT_TRUE(readsAgain(link, 30));
}

// A header announcing 2000 bytes that never come: once its request has timed out, the following
// replies are read again.
TEST(ConnectionRecovery, AHeaderAnnouncingMoreThanWasSentDoesNotSwallowLaterReplies) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    uint16_t v[2];
    EXPECT_EQ(readOne(link, 5, 300, v).status, kStatusTimedOut);
    for (int i = 0; i < 5; ++i) {
        v[0] = v[1] = 0;
        Outcome o = readOne(link, 1, 1000, v, 2, 10 * i);
        ASSERT_EQ(o.status, kStatusOk) << "read " << i;
        EXPECT_EQ(v[1], 10 * i + 1);
    }
}

// Exception codes above the engine's own come back as they were sent.
TEST(ConnectionRecovery, ExceptionCodesAreKeptAsSent) {
    for (int code : {37, 40}) {
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start({"--tcp", "0", "--exception", "101=" + std::to_string(code)}));
        ASSERT_GT(sim.port, 0) << sim.line;
        ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
        ASSERT_TRUE(link.isOpen());
        for (int round = 0; round < 20; ++round) {  // more than the 16 records
            uint16_t v[2];
            Outcome o = readOne(link, 1, 3000, v, 2, 100);
            ASSERT_NE(o.count, -1) << "code " << code << " round " << round;
            EXPECT_EQ(o.status, code);
        }
        uint16_t v = 0;
        EXPECT_EQ(link.readHoldingRegisters(3000, kUnit[1], 1, 100, &v, kSynchronous), -code);
        EXPECT_EQ(link.readHoldingRegisters(3000, kUnit[1], 1, 101, &v, kSynchronous), 1);
    }
}

namespace {

struct SerialCase {
    const char* listener;
    std::unique_ptr<ModBusBase> (*open)(const char* path);
};

const SerialCase kSerialCases[] = {
    {"--rtu",
     [](const char* path) -> std::unique_ptr<ModBusBase> {
         return std::make_unique<ModBusRTU>(path, 19200, 0, 8, 0);
     }},
    {"--ascii",
     [](const char* path) -> std::unique_ptr<ModBusBase> {
         return std::make_unique<ModBusAscii>(path, 19200, 0, 8, 0);
     }},
};

}  // namespace

// The device answers 250 ms late, after the 150 ms timeout: each late reply reaches the line
// while the next request waits for its own. It must be refused, never taken as success with the
// other request's data.
TEST(ConnectionRecovery, LateSerialRepliesAreRefused) {
    for (const SerialCase& c : kSerialCases) {
        SCOPED_TRACE(c.listener);
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start({c.listener, "pty", "--unit", "1", "--delay", "250"}));
        std::unique_ptr<ModBusBase> link = c.open(sim.line.c_str());
        ASSERT_TRUE(link->isOpen()) << link->errorText();
        uint16_t values[20];
        for (int i = 0; i < 20; ++i)
            values[i] = static_cast<uint16_t>(1000 + i);
        ASSERT_EQ(link->writeRegisters(3000, kUnit[1], 20, 0, values, kSynchronous), 20);

        // Reads of different sizes, so that each late reply differs from the request it meets.
        for (int count = 1; count <= 6; ++count) {
            uint16_t got[8] = {};
            platform::Event ev(platform::Event::kManual);
            RequestHandle h = link->readHoldingRegisters(150, kUnit[1], count, count, got, &ev);
            ASSERT_GE(h, kFirstRequestHandle);
            ASSERT_TRUE(ev.WaitFor(10000));
            int32_t status = -1;
            int32_t n = link->collect(h, &status, nullptr);
            EXPECT_EQ(status, kStatusTimedOut)
                << "read of " << count << " finished with " << n << " items, first " << got[0];
        }
        uint16_t got[7] = {};
        ASSERT_EQ(link->readHoldingRegisters(3000, kUnit[1], 7, 10, got, kSynchronous), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], 1010 + i);
    }
}

// The device answers 1.5 times the timeout late, and the reads of two registers look alike on
// the wire (same unit, function and count): after a timeout no read may return the other
// register's value, and with room for the device's delay each read gets its own. The times are
// long enough that a loaded machine's delays stay inside the margin up to twice the timeout.
TEST(ConnectionRecovery, LateRepliesOfTheSameShapeNeverAnswerAnotherRead) {
    const uint16_t kValue[2] = {111, 222};
    for (const SerialCase& c : kSerialCases) {
        SCOPED_TRACE(c.listener);
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start({c.listener, "pty", "--unit", "1", "--delay", "600"}));
        std::unique_ptr<ModBusBase> link = c.open(sim.line.c_str());
        ASSERT_TRUE(link->isOpen()) << link->errorText();
        ASSERT_EQ(link->writeRegisters(2000, kUnit[1], 2, 0, kValue, kSynchronous), 2);

        uint16_t got = 0;
        EXPECT_EQ(link->readHoldingRegisters(400, kUnit[1], 1, 0, &got, kSynchronous),
                  -kStatusTimedOut);
        for (int i = 0; i < 3; ++i) {
            const int reg = 1 - i % 2;
            got = 0;
            if (link->readHoldingRegisters(400, kUnit[1], 1, reg, &got, kSynchronous) == 1) {
                EXPECT_EQ(got, kValue[reg]) << "short read " << i;
            }
        }
        for (int reg : {1, 0}) {
            got = 0;
            ASSERT_EQ(link->readHoldingRegisters(2000, kUnit[1], 1, reg, &got, kSynchronous), 1)
                << "register " << reg;
            EXPECT_EQ(got, kValue[reg]) << "register " << reg;
        }
    }
}
