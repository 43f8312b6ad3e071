// The Sy/Max connection against a scripted device on a pty: tunnelled replies that come twice,
// late or after a silence never answer another request; an acknowledged write is not sent
// again; and the link's bytes on the wire (sequence characters, Net-to-Net routes).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/status_codes.h"
#include "desktop/engine/symax.h"
#include "scripted_symax_device.h"

using namespace engine;
using enginetest::ScriptedSymaxDevice;

namespace {

const RouteEntry kDrop1[kRouteEntries] = {1, -1};

struct Read {
    RequestHandle handle = 0;
    int32_t count = -1;
    int32_t status = -1;
    uint16_t values[10] = {};
};

// A tunnelled read of ten input registers from `first`, waited for and collected.
Read readTen(SyMax& link, int32_t first, int32_t timeout) {
    platform::Event event(platform::Event::kManual);
    Read r;
    r.handle = link.readInputRegisters(timeout, kDrop1, 10, first, r.values, &event);
    if (r.handle < kFirstRequestHandle || !event.WaitFor(20000)) return r;
    r.count = link.collect(r.handle, &r.status, nullptr);
    return r;
}

// Each value is the device's for its own address, or the read did not succeed.
::testing::AssertionResult ownValues(const Read& r, int32_t first) {
    if (r.status != kStatusOk) return ::testing::AssertionFailure() << "status " << r.status;
    if (r.count != 10) return ::testing::AssertionFailure() << "count " << r.count;
    for (int i = 0; i < 10; ++i)
        if (r.values[i] != ScriptedSymaxDevice::valueOf(first + i))
            return ::testing::AssertionFailure()
                   << "register " << first + i << " holds the value of register "
                   << (r.values[i] ^ 0xA500);
    return ::testing::AssertionSuccess();
}

bool isTunnelRead(const ScriptedSymaxDevice::Frame& f, int first) {
    return f.body.size() >= 9 && f.body[0] == 0x22 && f.body[4] == 4 &&
           ((f.body[5] << 8) | f.body[6]) == first;
}

template <class F>
bool eventually(F condition, int ms = 10000) {
    for (int i = 0; i < ms / 5 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

}  // namespace

// The device sends its last reply again (same sequence character) after acknowledging the next
// request: the link acknowledges the copy and hands it to no request.
TEST(SyMaxTunnel, AReplyFrameSentTwiceAnswersNothing) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    EXPECT_TRUE(ownValues(readTen(link, 0, 1000), 0));
    device.repeatLastReply = true;
    EXPECT_TRUE(ownValues(readTen(link, 100, 1000), 100));
    EXPECT_TRUE(ownValues(readTen(link, 200, 1000), 200));
    EXPECT_FALSE(device.repeatLastReply.load()) << "the device never repeated its reply";
}

// A reply later than the request's timeout: the request ends with 18, and the next request of
// another range gets its own values, not the late ones.
TEST(SyMaxTunnel, AReplyAfterTheTimeoutIsDropped) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    device.replyDelayMs = 300;
    device.lateReplies = 1;
    Read late = readTen(link, 0, 200);
    EXPECT_EQ(late.status, kStatusTimedOut);
    EXPECT_TRUE(ownValues(readTen(link, 100, 2000), 100));
    EXPECT_TRUE(ownValues(readTen(link, 200, 2000), 200));
}

// The device is silent while a request expires, then comes back: the expired request's frame
// is never sent again, and nothing of it answers the next request.
TEST(SyMaxTunnel, AnExpiredRequestLeavesTheLink) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    device.silent = true;
    Read lost = readTen(link, 0, 200);
    EXPECT_EQ(lost.status, kStatusTimedOut);
    device.silent = false;
    EXPECT_TRUE(ownValues(readTen(link, 100, 2000), 100));
    // Long enough for the link's enquiries and a retransmission of the expired frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(ownValues(readTen(link, 200, 2000), 200));
    int sent = 0;
    for (const auto& f : device.frames())
        sent += isTunnelRead(f, 0);
    EXPECT_EQ(sent, 1) << "frames of the expired request";
}

// The tunnel's replies carry no key: even when asked for more, one tunnelled request at a time
// is on the line, and each gets its own values.
TEST(SyMaxTunnel, OneTunnelledRequestIsOutstandingAtATime) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    link.setMaxAsyncReads(4);
    device.replyDelayMs = 150;
    platform::Event events[3] = {platform::Event(platform::Event::kManual),
                                 platform::Event(platform::Event::kManual),
                                 platform::Event(platform::Event::kManual)};
    Read reads[3];
    for (int i = 0; i < 3; ++i)
        reads[i].handle =
            link.readInputRegisters(2000, kDrop1, 10, 100 * i, reads[i].values, &events[i]);
    ASSERT_TRUE(eventually([&] { return !device.frames().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(device.frames().size(), 1u) << "a second request went out before the reply";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(events[i].WaitFor(10000)) << i;
        reads[i].count = link.collect(reads[i].handle, &reads[i].status, nullptr);
        EXPECT_TRUE(ownValues(reads[i], 100 * i)) << i;
    }
}

// A native write the device has acknowledged but answers slowly (after the eight enquiries):
// the frame is not sent again, plain or priority, so the device cannot carry it out twice.
TEST(SyMaxTunnel, AnAcknowledgedWriteIsNotSentAgain) {
    for (bool priority : {false, true}) {
        SCOPED_TRACE(priority ? "priority" : "plain");
        ScriptedSymaxDevice device;
        ASSERT_TRUE(device.start());
        SyMax link(device.path().c_str(), false, priority, 9600, 0, 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        device.replyDelayMs = 800;
        const uint16_t value = 0x1234;
        EXPECT_EQ(link.writeRegisters(1000, kDrop1, 1, 10, &value, kSynchronous), 1);
        int writes = 0;
        for (const auto& f : device.frames())
            writes += !f.body.empty() && f.body[0] == (priority ? 0x1E : 0x02);
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(device.holding(10), 0x1234);
    }
}

// A priority write's reply says how it went by its flag, else by its status: a refusal comes
// back as the Sy/Max status, never as a success.
TEST(SyMaxTunnel, APriorityWriteReplyDecidesByItsFlagThenItsStatus) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), false, true, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    const struct {
        bool flag;
        int status;
        int32_t result;
    } cases[] = {{false, 0, 1}, {false, 7, -(kSyMaxStatusBase + 7)}, {true, 7, 1}};
    for (const auto& c : cases) {
        device.priorityWriteFlag = c.flag;
        device.priorityWriteStatus = c.status;
        const uint16_t value = 0x1234;
        EXPECT_EQ(link.writeRegisters(1000, kDrop1, 1, 10, &value, kSynchronous), c.result)
            << "flag " << c.flag << ", status " << c.status;
    }
}

// The native bodies as the device receives them, the transaction aside: the byte address
// (twice the register), a read's count less one, a plain write's values ended by FF FF.
TEST(SyMaxWire, NativeBodiesCarryTheByteAddressAndTheCount) {
    struct Case {
        bool priority;
        bool write;
        std::vector<uint8_t> body;  // byte 1, the transaction, left as 0
    };
    const Case cases[] = {
        {false, false, {0x00, 0, 0x01, 0x2C, 0x00, 0x02}},
        {true, false, {0x20, 0, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x02}},
        {false, true, {0x02, 0, 0x01, 0x2C, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0xFF, 0xFF}},
        {true, true, {0x1E, 0, 0x00, 0x01, 0x2C, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.priority ? "priority " : "plain ") +
                     (c.write ? "write" : "read"));
        ScriptedSymaxDevice device;
        ASSERT_TRUE(device.start());
        SyMax link(device.path().c_str(), false, c.priority, 9600, 0, 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        uint16_t values[3] = {0x1111, 0x2222, 0x3333};
        if (c.write) {
            EXPECT_EQ(link.writeRegisters(1000, kDrop1, 3, 150, values, kSynchronous), 3);
            EXPECT_EQ(device.holding(152), 0x3333);
        } else {
            EXPECT_EQ(link.readHoldingRegisters(1000, kDrop1, 3, 150, values, kSynchronous), 3);
            EXPECT_EQ(values[2], ScriptedSymaxDevice::valueOf(152));
        }
        ASSERT_EQ(device.frames().size(), 1u);
        std::vector<uint8_t> body = device.frames()[0].body;
        ASSERT_GE(body.size(), 2u);
        body[1] = 0;
        EXPECT_EQ(body, c.body);
    }
}

// Every frame the device acknowledges is followed by one with the other sequence character
// (DC2 first); a device takes a frame with the same character as a repeat and drops it.
TEST(SyMaxWire, AcknowledgedFramesAlternateTheirSequenceCharacter) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    for (uint16_t v = 1; v <= 3; ++v) {
        EXPECT_EQ(link.writeRegisters(1000, kDrop1, 1, 20 + v, &v, kSynchronous), 1) << v;
        EXPECT_EQ(device.holding(20 + v), v);
    }
    uint16_t back[10];
    EXPECT_EQ(link.readInputRegisters(1000, kDrop1, 10, 0, back, kSynchronous), 10);
    std::vector<uint8_t> sequences;
    for (const auto& f : device.frames())
        sequences.push_back(f.sequence);
    EXPECT_EQ(sequences, (std::vector<uint8_t>{0x12, 0x11, 0x12, 0x11}));
}

// Net-to-Net: the first drop d goes out as the pair of d + 100 up to d = 100 and of d - 100
// from 101 on, then d's pair with bit 7 on its first character.
TEST(SyMaxWire, NetToNetFirstDropAtTheEdgesOfItsOffset) {
    ScriptedSymaxDevice device;
    ASSERT_TRUE(device.start());
    SyMax link(device.path().c_str(), true, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    struct Case {
        int drop;
        std::vector<uint8_t> route;
    };
    const Case cases[] = {
        {0, {'6', '4', '0' | 0x80, '0'}},   {99, {'C', '7', '6' | 0x80, '3'}},
        {100, {'C', '8', '6' | 0x80, '4'}}, {101, {'0', '1', '6' | 0x80, '5'}},
        {255, {'9', 'B', 'F' | 0x80, 'F'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        const RouteEntry route[kRouteEntries] = {c.drop, 7, -1};
        uint16_t v = 0;
        EXPECT_EQ(link.readHoldingRegisters(1000, route, 1, 5, &v, kSynchronous), 1);
        std::vector<uint8_t> expected = c.route;
        expected.insert(expected.end(), {'0', '7'});  // later drops are plain pairs
        ASSERT_FALSE(device.frames().empty());
        EXPECT_EQ(device.frames().back().route, expected);
    }
}
