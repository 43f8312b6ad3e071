// Modbus RTU and ASCII handles on a pseudo-terminal: the far end plays the slave, answering from
// the caller's idle callback so that every exchange is in step with the request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "devsim_process.h"
#include "fieldbus/internal/link_handle.h"
#include "fieldbus/link.h"
#include "fieldbus/message_buffer.h"
#include "pty_far_end.h"

using namespace fieldbus;
using serialtest::Bytes;
using serialtest::FarEnd;
using Clock = std::chrono::steady_clock;

namespace {

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

const Bytes kRtuRequest = {0x11, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC6, 0x9B};
const std::string kAsciiRequest = ":110300000002EA\r\n";
const Bytes kReplyFrame = {0x11, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD};  // address and PDU

// Plays the slave from the idle callback: on its first call it takes the request off the line
// and sends `reply`. Returns `answer` from every call.
struct Slave {
    FarEnd* far = nullptr;
    size_t requestSize = kRtuRequest.size();
    Bytes reply;
    int answer = 1;
    int calls = 0;
    Bytes request;
    Clock::time_point replySent{};

    static int Idle(uintptr_t arg) {
        auto* s = reinterpret_cast<Slave*>(arg);
        if (s->calls++ == 0) {
            s->request = s->far->Read(s->requestSize);
            // A reply takes at least a millisecond on any line: the link tells the bytes that
            // answer a request from those before it by the millisecond tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            s->replySent = Clock::now();
            s->far->Write(s->reply);
        }
        return s->answer;
    }
};

class RtuOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(far_.ok());
        h_ = OpenModbusRTU(far_.portName().c_str(), 17);
        ASSERT_NE(h_, nullptr);
        slave_.far = &far_;
        slave_.reply = serialtest::WithCrc(kReplyFrame);
        SetIdleCallback(h_, Slave::Idle, reinterpret_cast<uintptr_t>(&slave_));
    }
    void TearDown() override {
        if (h_) {
            EXPECT_EQ(CloseLink(h_), 1);
        }
    }
    int Read2() {
        slave_.calls = 0;
        words_[0] = words_[1] = 0;
        return Read4X(h_, 1, 2, words_);
    }

    FarEnd far_;
    LinkHandle* h_ = nullptr;
    Slave slave_;
    uint16_t words_[2] = {};
};

}  // namespace

TEST(SerialOpen, FailsCleanlyWhenThePortCannotOpen) {
    unsetenv("COM77");
    const char* const names[] = {"/dev/does-not-exist", "COM77:", "/etc/hostname", "ttyS0", ""};
    int threads = ThreadCount();
    int pool = PoolFreeCount();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(OpenModbusRTU(name, 1), nullptr);
        EXPECT_EQ(OpenModbusAscii(name, 1), nullptr);
        EXPECT_EQ(OpenSymax(name, 0, nullptr), nullptr);
        EXPECT_EQ(OpenGateway(name, nullptr), nullptr);
    }
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(PoolFreeCount(), pool);
}

TEST(SerialOpen, EveryKindOpensOnAPtyAndClosesItsThread) {
    FarEnd far;
    ASSERT_TRUE(far.ok());
    CloseLink(OpenModbusRTU("COM5:", 1));  // sanitizer runtimes start a helper thread lazily
    int threads = ThreadCount();
    Route route;
    route.count = 2;
    route.drops[0] = 1;
    route.drops[1] = 2;
    struct Case {
        LinkHandle* (*open)(const std::string& port, const Route& route);
        uint32_t kind;
        uint8_t protocol;
        uint16_t chunk;
    } cases[] = {
        {[](const std::string& p, const Route&) { return OpenModbusRTU(p.c_str(), 1); },
         LINK_MODBUS_RTU, 5, 258},
        {[](const std::string& p, const Route&) { return OpenModbusAscii(p.c_str(), 1); },
         LINK_MODBUS_ASCII, 6, 258},
        {[](const std::string& p, const Route& r) { return OpenSymax(p.c_str(), 1, &r); },
         LINK_SYMAX, 1, 8},
        {[](const std::string& p, const Route& r) { return OpenGateway(p.c_str(), &r); },
         LINK_GATEWAY, 2, 258},
    };
    // Port names in every accepted form: COMn: in any case, without the colon, a device path.
    const std::string names[] = {"COM5:", far.path(), "com5:", "COM5"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        LinkHandle* h = cases[i].open(names[i], route);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->kind, cases[i].kind);
        EXPECT_EQ(h->protocol, cases[i].protocol);
        EXPECT_EQ(h->readChunk, cases[i].chunk);
        EXPECT_EQ(ThreadCount(), threads + 1);
        // The port is not shared while the handle has it.
        EXPECT_EQ(cases[(i + 1) % 4].open(names[i], route), nullptr);
        if (cases[i].kind == LINK_SYMAX) {
            // Net-to-Net: the first drop moved across 100 leads the given route.
            EXPECT_EQ(h->route.count, 3);
            EXPECT_EQ(h->route.drops[0], 101);
            EXPECT_EQ(h->route.drops[1], 1);
        }
        if (cases[i].kind == LINK_GATEWAY) {
            EXPECT_EQ(h->lastGatewayRoute.count, 0xFFFF);
        }
        EXPECT_EQ(CloseLink(h), 1);
        EXPECT_EQ(ThreadCount(), threads);
    }
    route.count = 8;
    EXPECT_EQ(OpenSymax("COM5:", 1, &route), nullptr);  // no room for the extra drop
}

TEST(SerialOpen, RequestFramesOnTheWire) {
    FarEnd far;
    ASSERT_TRUE(far.ok());
    uint16_t words[2];
    LinkHandle* rtu = OpenModbusRTU("COM5:", 17);
    ASSERT_NE(rtu, nullptr);
    SetReplyTimeout(rtu, 5);
    EXPECT_EQ(Read4X(rtu, 1, 2, words), 0);
    EXPECT_STREQ(LinkErrorText(rtu), "No reply to read command");
    EXPECT_EQ(far.Read(kRtuRequest.size()), kRtuRequest);
    CloseLink(rtu);

    LinkHandle* ascii = OpenModbusAscii("COM5:", 17);
    ASSERT_NE(ascii, nullptr);
    SetReplyTimeout(ascii, 5);
    EXPECT_EQ(Read4X(ascii, 1, 2, words), 0);
    Bytes sent = far.Read(kAsciiRequest.size());
    EXPECT_EQ(std::string(sent.begin(), sent.end()), kAsciiRequest);
    CloseLink(ascii);
}

TEST_F(RtuOnPty, ReplyIsDeliveredAndTheHandleIsReusable) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(Read2(), 2) << LinkErrorText(h_);
        EXPECT_EQ(slave_.request, kRtuRequest);
        EXPECT_EQ(words_[0], 0x1234);
        EXPECT_EQ(words_[1], 0xABCD);
    }
}

TEST_F(RtuOnPty, EndOfBurstFollowsTheInterCharacterTime) {
    struct Case {
        int baud;  // 0: the line as opened (9600)
        int quietMs;
    };
    // A reply whose CRC holds only over the whole burst, not at the length its byte count
    // gives: only the quiet time ends it.
    slave_.reply = serialtest::WithCrc({0x11, 0x03, 0x02, 0x12, 0x34, 0xAB, 0xCD});
    for (Case c : {Case{0, 20}, Case{19200, 12}, Case{38400, 8}}) {
        SCOPED_TRACE(c.baud);
        if (c.baud) SetPortParams(h_, c.baud, 1, 1, 500, 8);
        ASSERT_EQ(Read2(), 0);
        EXPECT_STREQ(LinkErrorText(h_), "Reply length 2 doesn't match query 2");
        auto took = Clock::now() - slave_.replySent;
        // Never before the line was quiet for the full time; the upper bound only catches a
        // reader that missed the quiet time altogether.
        EXPECT_GE(took, std::chrono::milliseconds(c.quietMs));
        EXPECT_LT(took, std::chrono::milliseconds(c.quietMs + 250));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST_F(RtuOnPty, BadRepliesEndAsTheirKindSays) {
    SetReplyTimeout(h_, 1000);  // ten seconds: only a reply or an ended wait returns early
    struct Case {
        const char* what;
        Bytes reply;
        int result;
        const char* text;
        int maxCalls;  // steps of the wait
    };
    Bytes badCrc = serialtest::WithCrc(kReplyFrame);
    badCrc.back() ^= 1;
    const Case cases[] = {
        {"overflowing reply ends the wait", Bytes(300, 0x11), 0, "No reply to read command", 50},
        {"exception reply", serialtest::WithCrc({0x11, 0x83, 0x02}), 0,
         "Modbus error reply 2 ILLEGAL DATA ADDRESS", 50},
        {"wrong drop", serialtest::WithCrc({0x12, 0x03, 0x04, 1, 2, 3, 4}), 0,
         "Read reply had wrong drop", 50},
        {"short byte count", serialtest::WithCrc({0x11, 0x03, 0x02, 1, 2}), 0,
         "Reply length 2 doesn't match query 2", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        slave_.reply = c.reply;
        EXPECT_EQ(Read2(), c.result);
        EXPECT_STREQ(LinkErrorText(h_), c.text);
        EXPECT_LE(slave_.calls, c.maxCalls);
        // The line falls quiet between exchanges, as it does with a real slave; a request sent
        // into the tail of a burst would see its reply dropped with the burst.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A corrupted frame is dropped silently: the request runs into its timeout.
    SetReplyTimeout(h_, 20);
    slave_.reply = badCrc;
    EXPECT_EQ(Read2(), 0);
    EXPECT_STREQ(LinkErrorText(h_), "No reply to read command");
    // The deadline runs from the send, so the request's own line time counts against it.
    EXPECT_GE(slave_.calls, 10);
    slave_.reply = serialtest::WithCrc(kReplyFrame);
    EXPECT_EQ(Read2(), 2) << LinkErrorText(h_);
}

TEST_F(RtuOnPty, IdleCallbackAbortsTheWait) {
    SetReplyTimeout(h_, 1000);
    slave_.reply.clear();
    slave_.answer = 0;
    EXPECT_EQ(Read2(), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Application idle abort");
    EXPECT_EQ(slave_.calls, 1);
    // A late reply to the aborted request is waited for as long again as the wait lasted:
    // past that the next request goes out at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slave_.answer = 1;
    slave_.reply = serialtest::WithCrc(kReplyFrame);
    EXPECT_EQ(Read2(), 2) << LinkErrorText(h_);
}

TEST_F(RtuOnPty, BufferShortageReturnsQueuedBuffers) {
    std::vector<MessageBuffer*> taken;
    while (MessageBuffer* b = PoolTake())
        taken.push_back(b);
    ASSERT_GE(taken.size(), 3u);
    // Two stale messages sit in the receive queue while the pool is empty.
    {
        std::lock_guard<std::mutex> lock(h_->lock);
        h_->rxQueue.Append(taken.back());
        taken.pop_back();
        h_->rxQueue.Append(taken.back());
        taken.pop_back();
    }
    EXPECT_EQ(Read2(), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Buffer shortage, try again");
    EXPECT_EQ(slave_.calls, 0);  // nothing was sent
    EXPECT_EQ(PoolFreeCount(), 2);
    EXPECT_EQ(Read2(), 2) << LinkErrorText(h_);
    for (MessageBuffer* b : taken)
        PoolGive(b);
}

TEST_F(RtuOnPty, FileWriteTooLongForAMessageIsRefused) {
    // 128 registers of function 21 take 265 bytes, one more than a message body holds.
    uint16_t words[128] = {};
    EXPECT_EQ(Write6X(h_, 1, 0, 128, words), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Illegal write count");
    EXPECT_EQ(Write3X(h_, 1, 128, words), 0);
    EXPECT_STREQ(LinkErrorText(h_), "Illegal write count");
    EXPECT_EQ(slave_.calls, 0);  // nothing sent, no wait
    EXPECT_EQ(Read2(), 2) << LinkErrorText(h_);
}

TEST_F(RtuOnPty, IdleHandleUsesNoProcessorTime) {
    std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double usedMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(usedMs, 30.0);
}

TEST(AsciiOnPty, ReplyIsDelivered) {
    FarEnd far;
    ASSERT_TRUE(far.ok());
    LinkHandle* h = OpenModbusAscii("COM5:", 17);
    ASSERT_NE(h, nullptr);
    Slave slave;
    slave.far = &far;
    slave.requestSize = kAsciiRequest.size();
    slave.reply = serialtest::AsciiFrame(kReplyFrame);
    SetIdleCallback(h, Slave::Idle, reinterpret_cast<uintptr_t>(&slave));
    uint16_t words[2] = {};
    ASSERT_EQ(Read4X(h, 1, 2, words), 2) << LinkErrorText(h);
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xABCD);
    // Lower-case digits fail the LRC: the request ends with its timeout text.
    Bytes lower = slave.reply;
    for (uint8_t& c : lower)
        c = static_cast<uint8_t>(std::tolower(c));
    slave.reply = lower;
    slave.calls = 0;
    SetReplyTimeout(h, 20);
    EXPECT_EQ(Read4X(h, 1, 2, words), 0);
    EXPECT_STREQ(LinkErrorText(h), "No reply to read command");
    // A one-byte frame ends the wait at once.
    slave.reply = Bytes{':', '1', '1', '\r', '\n'};
    slave.calls = 0;
    SetReplyTimeout(h, 1000);
    EXPECT_EQ(Read4X(h, 1, 2, words), 0);
    EXPECT_LE(slave.calls, 50);
    EXPECT_EQ(CloseLink(h), 1);
}

TEST(SymaxOnPty, OutgoingBytesMoveAtLineSpeed) {
    // The Sy/Max link paces its wait for an acknowledgement with fill bytes, so the driver must
    // not hand bytes to a pty (which has no baud rate) faster than the line would carry them.
    FarEnd far;
    ASSERT_TRUE(far.ok());
    Route route;
    route.count = 1;
    route.drops[0] = 1;
    LinkHandle* h = OpenSymax("COM5:", 0, &route);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 30);
    uint16_t w[1];
    auto start = Clock::now();
    EXPECT_EQ(Read4X(h, 1, 1, w), 0);
    Bytes sent = far.Read(100000, 50);
    auto elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    const int kCharUs = 1146;  // 11 bits at 9600 baud
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], 0x10);  // DLE SOH starts the frame
    EXPECT_EQ(sent[1], 0x01);
    EXPECT_LE(sent.size(), size_t(elapsedUs / kCharUs + 8)) << "bytes went faster than 9600 baud";
    EXPECT_EQ(CloseLink(h), 1);
}

namespace {

// The link closes right after the controller's last reply: the acknowledgement of that reply
// still goes out before the port closes. The test relays the bytes between the link's pty and
// the simulator's, and looks at what the link sent after the reply.
TEST(SymaxOnPty, TheLastReplyIsAcknowledgedBeforeTheClose) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--symax", "pty"}));
    FarEnd far;
    ASSERT_TRUE(far.ok());
    int err = 0;
    const platform::SerialHandle device =
        platform::SerialOpen(sim.line, platform::SerialLine{}, &err);
    ASSERT_NE(device, platform::kInvalidSerial) << err;
    struct Event {
        bool fromLink;
        uint8_t byte;
    };
    std::vector<Event> events;
    std::mutex lock;
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        while (!stop) {
            platform::WaitItem items[2] = {platform::WaitItem::OnSerial(far.master(), true),
                                           platform::WaitItem::OnSerial(device, true)};
            platform::WaitAny(items, 2, 10);
            uint8_t buf[256];
            for (int i = 0; i < 2; ++i) {
                if (!items[i].readable) continue;
                int e = 0;
                long n = platform::SerialRead(items[i].serial, buf, sizeof buf, &e);
                if (n <= 0) continue;
                std::lock_guard<std::mutex> g(lock);
                for (long k = 0; k < n; ++k)
                    events.push_back({i == 0, buf[k]});
                platform::SerialWrite(i == 0 ? device : far.master(), buf, static_cast<size_t>(n),
                                      &e);
            }
        }
    });
    Route route;
    route.count = 1;
    route.drops[0] = 1;
    LinkHandle* h = OpenSymax(far.portName().c_str(), 0, &route);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 200);
    uint16_t v[1] = {0x4321};
    EXPECT_EQ(Write4X(h, 3, 1, v), 1) << LinkErrorText(h);
    EXPECT_EQ(CloseLink(h), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    relay.join();
    platform::SerialClose(device);
    EXPECT_EQ(sim.Stop(), 0);
    // The reply is the controller's last frame: DLE ETX ends it. After it the link must have
    // sent DLE and an acknowledgement character (not an enquiry nor a frame start).
    size_t end = 0;
    for (size_t i = 1; i < events.size(); ++i)
        if (!events[i].fromLink && !events[i - 1].fromLink && events[i - 1].byte == 0x10 &&
            events[i].byte == 0x03)
            end = i;
    ASSERT_GT(end, 0u) << "no reply frame seen";
    bool acknowledged = false;
    uint8_t previous = 0;
    for (size_t i = end + 1; i < events.size(); ++i) {
        if (!events[i].fromLink) continue;
        if (previous == 0x10 && events[i].byte != 0x05 && events[i].byte != 0x01 &&
            events[i].byte != 0x10)
            acknowledged = true;
        previous = events[i].byte;
    }
    EXPECT_TRUE(acknowledged);
}

}  // namespace

namespace {

// A reply that is still arriving when its request times out is not taken as the reply to the
// next request: that one goes out once the line is quiet, and gets its own reply.
TEST(RtuLateReply, IsNotTakenForTheNextRequest) {
    FarEnd far;
    ASSERT_TRUE(far.ok());
    auto reply = [](uint16_t value) {
        Bytes r = {17, 3, 80};
        for (int i = 0; i < 40; ++i) {
            r.push_back(static_cast<uint8_t>(value >> 8));
            r.push_back(static_cast<uint8_t>(value));
        }
        return serialtest::WithCrc(r);
    };
    std::thread device([&] {
        if (far.Read(8).size() != 8) return;
        platform::SleepMs(50);
        for (uint8_t b : reply(0x1111)) {  // one burst, but long past the timeout
            far.Write({b});
            platform::SleepMs(2);
        }
        if (far.Read(8).size() != 8) return;
        platform::SleepMs(40);  // a frame gap after its own last reply, as a device keeps
        far.Write(reply(0x2222));
    });
    LinkHandle* h = OpenModbusRTU(far.portName().c_str(), 17);
    ASSERT_NE(h, nullptr);
    SetReplyTimeout(h, 10);
    uint16_t w[40] = {};
    EXPECT_EQ(Read4X(h, 1, 40, w), 0);
    SetReplyTimeout(h, 100);
    EXPECT_EQ(Read4X(h, 1, 40, w), 40) << LinkErrorText(h);
    EXPECT_EQ(w[0], 0x2222);
    device.join();
    CloseLink(h);
}

}  // namespace

namespace {

// The reader leaves the port alone while the rest of a frame of known length is on its way. A
// reply must end the same whether the device sends it in one write or a byte at a time at
// about 9600 baud, and a length read from a damaged header must not swallow what follows it.
TEST(RtuPacedReplies, EndAlikeWholeOrAByteAtATime) {
    FarEnd far;
    ASSERT_TRUE(far.ok());
    Bytes many = {17, 3, 200};  // 100 registers: the reader sleeps through many bytes at once
    for (int i = 0; i < 100; ++i) {
        many.push_back(static_cast<uint8_t>(i));
        many.push_back(static_cast<uint8_t>(i + 1));
    }
    const Bytes two = serialtest::WithCrc(kReplyFrame);
    struct Case {
        const char* what;
        uint16_t count;
        Bytes first;
        Bytes afterQuiet;  // sent after a quiet time far longer than a frame gap
        int result;
        const char* text;  // of a failed read
        int timeoutCs;
    };
    const Case cases[] = {
        {"reply of two registers", 2, two, {}, 2, nullptr, 100},
        {"reply of a hundred registers", 100, serialtest::WithCrc(many), {}, 100, nullptr, 100},
        {"exception",
         2,
         serialtest::WithCrc({0x11, 0x83, 0x02}),
         {},
         0,
         "Modbus error reply 2 ILLEGAL DATA ADDRESS",
         100},
        {"byte count shorter than asked",
         2,
         serialtest::WithCrc({0x11, 0x03, 0x02, 1, 2}),
         {},
         0,
         "Reply length 2 doesn't match query 2",
         100},
        {"reply cut short",
         2,
         Bytes(two.begin(), two.begin() + 5),
         {},
         0,
         "No reply to read command",
         30},
        {"damaged header, then the reply", 2, {0x11, 0x03, 0xFF, 0x12, 0x34}, two, 2, nullptr, 100},
    };
    for (bool byteByByte : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (byteByByte ? ", a byte at a time" : ", whole"));
            auto send = [&](const Bytes& bytes) {
                if (!byteByByte) return far.Write(bytes);
                for (uint8_t b : bytes) {
                    far.Write({b});
                    platform::SleepMs(1);
                }
            };
            std::thread device([&] {
                if (far.Read(8).size() != 8) return;
                platform::SleepMs(2);
                send(c.first);
                if (c.afterQuiet.empty()) return;
                platform::SleepMs(100);
                send(c.afterQuiet);
            });
            LinkHandle* h = OpenModbusRTU(far.portName().c_str(), 17);
            ASSERT_NE(h, nullptr);
            SetReplyTimeout(h, c.timeoutCs);
            std::vector<uint16_t> w(c.count);
            EXPECT_EQ(Read4X(h, 1, c.count, w.data()), c.result) << LinkErrorText(h);
            if (c.text) {
                EXPECT_STREQ(LinkErrorText(h), c.text);
            }
            if (c.result == 2) {
                EXPECT_EQ(w[0], 0x1234);
                EXPECT_EQ(w[1], 0xABCD);
            } else if (c.result == 100) {
                EXPECT_EQ(w[0], 0x0001);
                EXPECT_EQ(w[99], 0x6364);
            }
            device.join();
            CloseLink(h);
        }
    }
}

}  // namespace
