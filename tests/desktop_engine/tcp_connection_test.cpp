// ModBusTCP over real sockets: against pymodbus, the team's simulator, and a server run by the
// test for resets, unanswered and late replies.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/status_codes.h"
#include "devsim_process.h"
#include "fake_link.h"
#include "full_backlog_listener.h"
#include "loopback_server.h"
#include "peer_process.h"

using namespace engine;
using enginetest::kRoute1;
using enginetest::LoopbackServer;

namespace {

constexpr int32_t kTimeout = 3000;
const RouteEntry kUnit[4][kRouteEntries] = {
    {0, -1}, {1, -1}, {2, -1}, {3, -1}};  // rest zero-filled; ended by -1

// Waits (bounded) until the condition holds.
template <class F>
bool eventually(F condition, int tries = 500) {
    for (int i = 0; i < tries; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Reads `total` blocks of 20 holding registers with `inFlight` requests outstanding at a time
// and checks every value: the register at wire address a holds base + a.
void readManyInFlight(ModBusTCP& link, int inFlight, int total, int base) {
    struct Slot {
        platform::Event event{platform::Event::kManual};
        uint16_t values[20];
        RequestHandle handle = 0;
        int first = 0;
    };
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < inFlight; ++i)
        slots.push_back(std::make_unique<Slot>());
    // Leaving early (a failed assertion) must not free buffers and events that requests still
    // in flight will be completed into: each of them ends within its timeout.
    struct Drain {
        ModBusTCP& link;
        std::vector<std::unique_ptr<Slot>>& slots;
        ~Drain() {
            for (auto& s : slots) {
                if (s->handle < kFirstRequestHandle) continue;
                s->event.WaitFor(kTimeout + 2000);
                link.collect(s->handle, nullptr, nullptr);
            }
        }
    } drain{link, slots};
    int issued = 0, finished = 0;
    auto issue = [&](Slot& s) {
        s.event.Reset();
        s.first = (issued * 37) % 9000;
        s.handle = link.readHoldingRegisters(kTimeout, kRoute1, 20, s.first, s.values, &s.event);
        ASSERT_GE(s.handle, kFirstRequestHandle);
        ++issued;
    };
    for (auto& s : slots) {
        issue(*s);
        if (::testing::Test::HasFatalFailure()) return;
    }
    while (finished < total) {
        for (auto& s : slots) {
            if (s->handle == 0) continue;
            // Every request expires after kTimeout: an event still unset later is a fault.
            ASSERT_TRUE(s->event.WaitFor(kTimeout + 2000)) << "request never finished";
            int32_t status = -1;
            ASSERT_EQ(link.collect(s->handle, &status, nullptr), 20) << "status " << status;
            for (int r = 0; r < 20; ++r)
                ASSERT_EQ(s->values[r], base + s->first + r);
            ++finished;
            s->handle = 0;
            if (issued < total) issue(*s);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace

TEST(ModBusTCP, TalksToPymodbusWithEightInFlight) {
    int port = testsupport::FreeTcpPort();
    testsupport::PeerProcess server;
    ASSERT_TRUE(server.Start({testsupport::PeerPython(),
                              testsupport::SourcePath("tests/peers/pymodbus_server.py"), "--tcp",
                              std::to_string(port)}));
    ASSERT_TRUE(server.WaitForLine("ready", 20000));
    ASSERT_TRUE(testsupport::WaitTcpPort(port, 5000));

    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(port));
    ASSERT_TRUE(link.isOpen());
    EXPECT_STREQ(link.errorText(), "No Error");
    link.setMaxAsyncReads(8);
    // The peer's register n (numbered from 1) holds 1000 + n, input register n 2000 + n, and
    // coil or input n is on when n is odd.
    ASSERT_NO_FATAL_FAILURE(readManyInFlight(link, 8, 200, 1001));

    uint8_t coils[10];
    ASSERT_EQ(link.readCoils(kTimeout, kRoute1, 10, 3, coils, kSynchronous), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(coils[i], (3 + i) % 2 == 0 ? 1 : 0) << i;
    uint8_t inputs[5];
    ASSERT_EQ(link.readInputs(kTimeout, kRoute1, 5, 10, inputs, kSynchronous), 5);
    EXPECT_EQ(inputs[0], 1);
    EXPECT_EQ(inputs[1], 0);
    uint16_t words[3];
    ASSERT_EQ(link.readInputRegisters(kTimeout, kRoute1, 3, 2, words, kSynchronous), 3);
    EXPECT_EQ(words[2], 2005);

    const uint16_t values[3] = {0xBEEF, 0x0102, 0xFFFF};
    EXPECT_EQ(link.writeRegisters(kTimeout, kRoute1, 3, 500, values, kSynchronous), 3);
    EXPECT_EQ(link.writeRegister(kTimeout, kRoute1, 503, 0x8000, kSynchronous), 1);
    uint16_t back[4];
    ASSERT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 4, 500, back, kSynchronous), 4);
    EXPECT_EQ(back[0], 0xBEEF);
    EXPECT_EQ(back[2], 0xFFFF);
    EXPECT_EQ(back[3], 0x8000);
    const uint8_t on[4] = {1, 0, 1, 1};
    EXPECT_EQ(link.writeCoils(kTimeout, kRoute1, 4, 600, on, kSynchronous), 4);
    EXPECT_EQ(link.writeCoil(kTimeout, kRoute1, 601, 1, kSynchronous), 1);
    ASSERT_EQ(link.readCoils(kTimeout, kRoute1, 4, 600, coils, kSynchronous), 4);
    EXPECT_EQ(coils[0] + coils[1] + coils[2] + coils[3], 4);

    // Past the end of the server's table: exception 2, "Illegal Data Address".
    EXPECT_EQ(link.readHoldingRegisters(kTimeout, kRoute1, 5, 9998, words, kSynchronous), -2);
    EXPECT_STREQ(link.statusText(2), "Illegal Data Address");
    server.Stop();
}

TEST(ModBusTCP, TalksToTheSimulator) {
    if (!testsupport::HaveProgram(testsupport::BuiltProgram("devsim")))
        GTEST_SKIP() << "devsim is not built";
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    ASSERT_GT(sim.port, 0) << sim.line;
    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(8);

    // Registers written first, then read back with eight requests in flight.
    std::vector<uint16_t> values(120);
    for (int block = 0; block < 84; ++block) {
        for (int i = 0; i < 120; ++i)
            values[i] = static_cast<uint16_t>(block * 120 + i);
        ASSERT_EQ(
            link.writeRegisters(kTimeout, kRoute1, 120, block * 120, values.data(), kSynchronous),
            120);
    }
    ASSERT_NO_FATAL_FAILURE(readManyInFlight(link, 8, 300, 0));

    // 6x file records, which the independent peer cannot serve.
    const uint16_t record[4] = {0x8001, 0x00FF, 0xFF00, 42};
    EXPECT_EQ(link.writeFileRecords(kTimeout, kRoute1, 12, 4, 9996, record, kSynchronous, 6), 4);
    uint16_t back[4] = {};
    EXPECT_EQ(link.readFileRecords(kTimeout, kRoute1, 12, 4, 9996, back, kSynchronous), 4);
    EXPECT_EQ(back[0], 0x8001);
    EXPECT_EQ(back[3], 42);
    uint8_t status = 0;
    EXPECT_EQ(link.readExceptionStatus(kTimeout, kRoute1, &status, kSynchronous), 1);
    sim.Stop();
}

TEST(ModBusTCP, OpenFailuresLeaveAClosedConnection) {
    int unused = testsupport::FreeTcpPort();
    const std::string longHost(600, 'a');
    struct Case {
        std::string host;
        int port;
        const char* text;
    };
    const Case cases[] = {
        {"no-such-host.invalid", 502, "Name lookup failed"},
        {longHost, 502, "Name lookup failed"},
        {"127.0.0.1", unused, "Connection failed"},
    };
    for (const Case& c : cases) {
        ModBusTCP link(c.host.c_str(), static_cast<uint16_t>(c.port));
        EXPECT_FALSE(link.isOpen());
        EXPECT_STREQ(link.errorText(), c.text);
        // Without a connection thread nothing could ever answer or expire it.
        uint16_t v;
        EXPECT_EQ(link.readHoldingRegisters(100, kRoute1, 1, 0, &v, kSynchronous), -kStatusNotOpen);
    }
}

// A listener whose backlog is full lets a connect neither finish nor fail: the blocking open
// gives up within its limit (the caller is a window) instead of the system's minutes.
TEST(ModBusTCP, ConnectToAFullBacklogGivesUpWithinItsLimit) {
    testsupport::FullBacklogListener listener;
    ASSERT_TRUE(listener.ok());
    std::atomic<bool> done{false};
    bool open = true;
    std::string text;
    std::thread opener([&] {
        ModBusTCP link("127.0.0.1", listener.port());
        open = link.isOpen();
        text = link.errorText();
        done = true;
    });
    // Bounded wait: without a limit the connect would still be running long after this.
    for (int i = 0; i < 300 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(done.load()) << "the connect was still waiting after 15 s";
    listener.Close();
    opener.join();
    EXPECT_FALSE(open);
    EXPECT_EQ(text, "Connection failed");
}

TEST(ModBusTCP, PeerResetGivesTheErrorTextAndAReconnect) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    uint16_t v[2];
    ASSERT_EQ(link.readHoldingRegisters(kTimeout, kUnit[1], 2, 40, v, kSynchronous), 2);
    EXPECT_EQ(v[1], 41);

    server.resetConnection();
    EXPECT_TRUE(eventually([&] { return std::string(link.errorText()) == "\nI/O Error 104"; }));
    EXPECT_TRUE(eventually([&] { return server.connections() == 2 && link.isOpen(); }));
    ASSERT_EQ(link.readHoldingRegisters(kTimeout, kUnit[1], 2, 50, v, kSynchronous), 2);
    EXPECT_EQ(v[0], 50);
}

TEST(ModBusTCP, RequestsFinishWhileThePeerIsGoneAndCloseEndsTheReconnecting) {
    auto server = std::make_unique<LoopbackServer>();
    ASSERT_TRUE(server->start());
    ModBusTCP link("127.0.0.1", server->port());
    ASSERT_TRUE(link.isOpen());
    uint16_t v;
    // Unanswered and late replies time out; a late reply does not finish a later request.
    EXPECT_EQ(link.readHoldingRegisters(200, kUnit[2], 1, 0, &v, kSynchronous), -kStatusTimedOut);
    EXPECT_EQ(link.readHoldingRegisters(200, kUnit[3], 1, 7, &v, kSynchronous), -kStatusTimedOut);
    v = 0;
    EXPECT_EQ(link.readHoldingRegisters(kTimeout, kUnit[1], 1, 9, &v, kSynchronous), 1);
    EXPECT_EQ(v, 9);

    server.reset();  // the peer disappears: listener and connection closed
    platform::Event ev(platform::Event::kManual);
    for (int i = 0; i < 3; ++i) {
        ev.Reset();
        RequestHandle h = link.readHoldingRegisters(200, kUnit[1], 1, 0, &v, &ev);
        ASSERT_GE(h, kFirstRequestHandle);
        ASSERT_TRUE(ev.WaitFor(10000));
        int32_t status = -1;
        link.collect(h, &status, nullptr);
        // They end saying why: the peer's close, the reset after it, then refused reconnects.
        EXPECT_TRUE(status == kStatusConnectionClosed || status == kStatusConnectionReset ||
                    status == kStatusConnectionRefused)
            << status;
    }
    EXPECT_TRUE(eventually([&] { return !link.isOpen(); }));
    // The destructor now stops a thread that keeps reconnecting.
}

TEST(ModBusTCP, TransactionIdentifierWrapsAfter65535) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    link.setMaxAsyncReads(8);
    constexpr int kRequests = 65536 + 3;
    struct Slot {
        platform::Event event{platform::Event::kManual};
        uint16_t value = 0;
        RequestHandle handle = 0;
    };
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < 8; ++i)
        slots.push_back(std::make_unique<Slot>());
    int issued = 0, finished = 0, good = 0;
    for (int round = 0; finished < kRequests; ++round) {
        Slot& s = *slots[static_cast<size_t>(round % 8)];
        if (s.handle != 0) {
            ASSERT_TRUE(s.event.WaitFor(10000));
            int32_t status = -1;
            if (link.collect(s.handle, &status, nullptr) == 1 && s.value == 11) ++good;
            s.handle = 0;
            ++finished;
        }
        if (issued < kRequests) {
            s.event.Reset();
            s.value = 0;
            s.handle = link.readHoldingRegisters(kTimeout, kUnit[1], 1, 11, &s.value, &s.event);
            ASSERT_GE(s.handle, kFirstRequestHandle);
            ++issued;
        }
    }
    EXPECT_EQ(good, kRequests);
    std::vector<uint16_t> ids = server.transactions();
    ASSERT_EQ(ids.size(), static_cast<size_t>(kRequests));
    EXPECT_EQ(ids[65535], 65535);
    EXPECT_EQ(ids[65536], 0);
    EXPECT_EQ(ids[65537], 1);
}

// A thread that receives its own replies also receives those of requests made by others
// while it waits: the stream's thread no longer watches the socket, so nothing else would.
// Only one thread at a time may hold the socket's input.
TEST(ModBusTCP, ACallerReceivingRepliesFinishesOtherThreadsRequestsToo) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    platform::Event lent(platform::Event::kManual), asked(platform::Event::kManual);
    platform::Event answered(platform::Event::kManual);
    bool granted = false, grantedAgain = true;
    int woken = -2;
    std::thread reader([&] {
        granted = link.beginReading();
        grantedAgain = link.beginReading();
        lent.Set();
        asked.Wait();
        platform::Event* const e = &answered;
        woken = link.waitAny(&e, 1, 10000);
        link.endReading();
    });
    ASSERT_TRUE(lent.WaitFor(10000));
    EXPECT_FALSE(link.beginReading()) << "lent to two threads at once";
    uint16_t v[2] = {};
    RequestHandle h = link.readHoldingRegisters(kTimeout, kUnit[1], 2, 40, v, &answered);
    ASSERT_GE(h, kFirstRequestHandle);
    asked.Set();
    reader.join();
    EXPECT_TRUE(granted);
    EXPECT_FALSE(grantedAgain);
    EXPECT_EQ(woken, 0) << "the reply was not received by the thread holding the input";
    int32_t status = -1;
    EXPECT_EQ(link.collect(h, &status, nullptr), 2);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(v[1], 41);
    // The loan is over: the stream's thread receives again, and the input can be lent anew.
    EXPECT_EQ(link.readHoldingRegisters(kTimeout, kUnit[1], 1, 7, v, kSynchronous), 1);
    EXPECT_EQ(v[0], 7);
    EXPECT_TRUE(link.beginReading());
    link.endReading();
}

// A thread that waited through waitAny() keeps the socket's input between its waits, and the
// stream's thread leaves it alone. A reply that comes meanwhile waits in the socket: the idle
// tick receives it before it looks for overdue requests, so a request answered in time is
// never reported as timed out, however short its timeout.
TEST(ModBusTCP, AReplyThatCameWhileTheInputWasKeptIsNotTimedOut) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    platform::Event ev(platform::Event::kManual);
    platform::Event* const e = &ev;
    uint16_t v[2] = {};
    int32_t status = -1;
    ASSERT_GE(link.readHoldingRegisters(kTimeout, kUnit[1], 1, 3, v, &ev), kFirstRequestHandle);
    ASSERT_EQ(link.waitAny(&e, 1, 10000), 0);
    // An unanswered request with a timeout of 1 ms ends at the next idle tick: the one after
    // is a whole interval away.
    ev.Reset();
    RequestHandle h = link.readHoldingRegisters(1, kUnit[2], 1, 0, v, &ev);
    ASSERT_GE(h, kFirstRequestHandle);
    ASSERT_EQ(link.waitAny(&e, 1, 10000), 0);
    link.collect(h, &status, nullptr);
    ASSERT_EQ(status, kStatusTimedOut);
    // Answered long before that tick, overdue by the time it comes; waited for on the event.
    for (int round = 0; round < 2; ++round) {
        ev.Reset();
        h = link.readHoldingRegisters(1, kUnit[1], 2, 40, v, &ev);
        ASSERT_GE(h, kFirstRequestHandle);
        ASSERT_TRUE(ev.WaitFor(10000));
        EXPECT_EQ(link.collect(h, &status, nullptr), 2) << "round " << round;
        EXPECT_EQ(status, kStatusOk) << "round " << round;
        EXPECT_EQ(v[1], 41);
    }
}

// Input kept for one thread is taken back at once when another needs it. The ticks here are a
// minute apart, so a reply left for the tick would time the waits out.
TEST(ModBusTCP, InputKeptForOneThreadComesBackAtOnceForAnother) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port(), 60000);
    ASSERT_TRUE(link.isOpen());
    platform::Event mine(platform::Event::kManual);
    platform::Event* const m = &mine;
    uint16_t v[2] = {};
    // A look with no wait keeps nothing: the reply still comes without it.
    RequestHandle looked = link.readHoldingRegisters(kTimeout, kUnit[1], 1, 3, v, &mine);
    ASSERT_GE(looked, kFirstRequestHandle);
    link.waitAny(&m, 1, 0);
    EXPECT_TRUE(mine.WaitFor(10000)) << "a look kept the input";
    link.collect(looked, nullptr, nullptr);
    mine.Reset();
    ASSERT_GE(link.readHoldingRegisters(kTimeout, kUnit[1], 1, 3, v, &mine), kFirstRequestHandle);
    ASSERT_EQ(link.waitAny(&m, 1, 10000), 0);
    // Another thread's request, its reply waited for on the event alone.
    std::thread other([&] {
        platform::Event theirs(platform::Event::kManual);
        uint16_t w[2] = {};
        RequestHandle h = link.readHoldingRegisters(kTimeout, kUnit[1], 2, 20, w, &theirs);
        ASSERT_GE(h, kFirstRequestHandle);
        EXPECT_TRUE(theirs.WaitFor(10000)) << "the reply waited for the idle tick";
        int32_t status = -1;
        EXPECT_EQ(link.collect(h, &status, nullptr), theirs.IsSet() ? 2 : -1);
        EXPECT_EQ(w[1], theirs.IsSet() ? 21 : 0);
    });
    other.join();
    // Two threads that request and wait through waitAny() in turn: whichever reads, it gives
    // the input back when the other waits, never keeps it with the other's reply unread.
    auto loop = [&](int base, int* good) {
        platform::Event ev(platform::Event::kManual);
        platform::Event* const e = &ev;
        uint16_t w[2] = {};
        for (int i = 0; i < 300; ++i) {
            ev.Reset();
            RequestHandle h = link.readHoldingRegisters(kTimeout, kUnit[1], 2, base + i, w, &ev);
            if (h < kFirstRequestHandle || link.waitAny(&e, 1, 10000) != 0) return;
            int32_t status = -1;
            if (link.collect(h, &status, nullptr) != 2 || w[1] != base + i + 1) return;
            ++*good;
        }
    };
    int good[2] = {};
    std::thread a(loop, 0, &good[0]), b(loop, 1000, &good[1]);
    a.join();
    b.join();
    EXPECT_EQ(good[0], 300);
    EXPECT_EQ(good[1], 300);
    // A thread that starts waiting while another reads for a wait of its own: the reader gives
    // the input back when it is done, so a reply that comes afterwards is still received.
    link.setMaxAsyncReads(2);  // the held request must not keep the next one from being sent
    platform::Event requested(platform::Event::kManual), late(platform::Event::kManual);
    int lateWoken = -2;
    std::thread waiter([&] {
        uint16_t w = 0;
        RequestHandle h = link.readHoldingRegisters(kTimeout, kUnit[3], 1, 9, &w, &late);
        requested.Set();
        if (h < kFirstRequestHandle) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // while the main one reads
        platform::Event* const l = &late;
        lateWoken = link.waitAny(&l, 1, 10000);
        int32_t status = -1;
        link.collect(h, &status, nullptr);
    });
    ASSERT_TRUE(requested.WaitFor(10000));
    platform::Event gate(platform::Event::kManual);
    platform::Event* const g = &gate;
    EXPECT_EQ(link.waitAny(&g, 1, 200), -1);
    // The next request lets the held reply go, after this thread has stopped reading.
    mine.Reset();
    RequestHandle h = link.readHoldingRegisters(kTimeout, kUnit[1], 1, 3, v, &mine);
    ASSERT_GE(h, kFirstRequestHandle);
    EXPECT_TRUE(mine.WaitFor(10000));
    waiter.join();
    EXPECT_EQ(lateWoken, 0) << "the held reply was never received";
    link.collect(h, nullptr, nullptr);
}

// A reset met by the receiving caller ends the loan; the stream's thread then closes the
// socket, reconnects and ends the requests sent on the old connection with the reason, long
// before their own timeout.
TEST(ModBusTCP, AResetWhileACallerReceivesEndsItsRequestsAndReconnects) {
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    ModBusTCP link("127.0.0.1", server.port());
    ASSERT_TRUE(link.isOpen());
    ASSERT_TRUE(link.beginReading());
    platform::Event ev(platform::Event::kManual);
    uint16_t v = 0;
    RequestHandle h = link.readHoldingRegisters(20000, kUnit[2], 1, 0, &v, &ev);  // unanswered
    ASSERT_GE(h, kFirstRequestHandle);
    ASSERT_TRUE(eventually([&] { return server.transactions().size() == 1; }));
    server.resetConnection();
    platform::Event* const e = &ev;
    EXPECT_EQ(link.waitAny(&e, 1, 15000), 0);
    link.endReading();
    int32_t status = -1;
    link.collect(h, &status, nullptr);
    EXPECT_EQ(status, kStatusConnectionReset);
    EXPECT_TRUE(eventually([&] { return server.connections() == 2 && link.isOpen(); }));
    EXPECT_EQ(link.readHoldingRegisters(kTimeout, kUnit[1], 1, 5, &v, kSynchronous), 1);
    EXPECT_EQ(v, 5);
}
