// The Sy/Max connection against the simulator's controller on a pty, and against the test
// itself playing a device that refuses, stays silent or is busy; its frame reader on bytes the
// test hands it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/internal/symax_receiver.h"
#include "desktop/engine/internal/symax_wire.h"
#include "desktop/engine/status_codes.h"
#include "desktop/engine/symax.h"
#include "devsim_process.h"
#include "platform/serial_port.h"
#include "platform/wait.h"
#include "pty_device.h"
#include "wire_checks/symax_checks.h"

using namespace engine;

namespace {

const RouteEntry kDrop1[kRouteEntries] = {1, -1};

// The defaults of -1 keep a refused request, or one whose event did not come, apart from one that
// finished with a count of 0.
struct Result {
    RequestHandle handle;
    int32_t count = -1;
    int32_t status = -1;
    RouteEntry route[kRouteEntries] = {};
};

// Runs one request through the queued form: the callable gets the event to signal and returns the
// handle. On a refusal or a missing event it returns early, leaving count and status at -1.
template <class Issue>
Result runOne(PLCConnection& link, Issue issue) {
    platform::Event event(platform::Event::kManual);
    Result r;
    r.handle = issue(&event);
    if (r.handle < kFirstRequestHandle) return r;
    if (!event.WaitFor(20000)) return r;
    r.count = link.collect(r.handle, &r.status, r.route);
    return r;
}

// The path is read from the simulator's output line, so start() must have succeeded before path()
// is used, and the pointer depends on the process object staying alive.
struct Sim {
    testsupport::DevsimProcess process;
    bool start(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--symax", "pty"};
        args.insert(args.end(), extra.begin(), extra.end());
        return process.Start(args);
    }
    const char* path() const { return process.line.c_str(); }
};

}  // namespace

TEST(SyMax, NativeReadsAndWritesInEveryForm) {
    struct Case {
        const char* what;
        bool priority;
        bool crc;
    };
    const Case cases[] = {{"plain, block check", false, false},
                          {"priority, block check", true, false},
                          {"plain, CRC", false, true},
                          {"priority, CRC", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim sim;
        ASSERT_TRUE(sim.start(c.crc ? std::vector<std::string>{"--symax-crc"}
                                    : std::vector<std::string>{}));
        // The last argument has to match the simulator's --symax-crc option, or the two ends would
        // check frames differently. Priority is set on the link alone.
        SyMax link(sim.path(), false, c.priority, 9600, 0, c.crc ? 1 : 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        EXPECT_STREQ(link.errorText(), "No Error");
        // 0x1010 puts DLE bytes in the body, which must travel doubled.
        const uint16_t values[4] = {0x1010, 0x0203, 0xFFFE, 0x8000};
        EXPECT_EQ(link.writeRegisters(1000, kDrop1, 4, 100, values, kSynchronous), 4);
        EXPECT_EQ(link.writeRegister(1000, kDrop1, 104, 0x10AB, kSynchronous), 1);
        uint16_t back[5] = {};
        // The queued form is used here because the synchronous one returns neither a handle nor
        // the route. One read of 100 to 104 covers both writes above.
        Result r = runOne(link, [&](EventHandle ev) {
            return link.readHoldingRegisters(1000, kDrop1, 5, 100, back, ev);
        });
        ASSERT_GE(r.handle, int64_t{1} << 32) << "native handles stay clear of the records'";
        EXPECT_EQ(r.status, kStatusOk);
        EXPECT_EQ(r.count, 5);
        EXPECT_EQ(r.route[0], 1);
        EXPECT_EQ(r.route[1], -1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(back[i], values[i]) << i;
        EXPECT_EQ(back[4], 0x10AB);
        // Counts beyond one message are cut, and the count says how many were done.
        std::vector<uint16_t> many(200, 0x55);
        // The limits differ: 127 registers go into one write, 126 into one read. So registers 200
        // to 326 now hold 0x55 while the read fills got[0] to got[125]; got[126] keeps its 0
        // although the controller's register 326 was written.
        EXPECT_EQ(link.writeRegisters(1000, kDrop1, 200, 200, many.data(), kSynchronous), 127);
        std::vector<uint16_t> got(200, 0);
        EXPECT_EQ(link.readHoldingRegisters(1000, kDrop1, 200, 200, got.data(), kSynchronous), 126);
        EXPECT_EQ(got[125], 0x55);
        EXPECT_EQ(got[126], 0);
        sim.process.Stop();
    }
}

TEST(SyMax, RoutesIncludingNetToNetFindTheirReplies) {
    struct Case {
        int drop;
        bool netToNet;
    };
    for (const Case& c : {Case{10, false}, Case{5, true}, Case{150, true}}) {
        SCOPED_TRACE(c.drop);
        Sim sim;
        ASSERT_TRUE(sim.start({"--drop", std::to_string(c.drop)}));
        SyMax link(sim.path(), c.netToNet, false, 9600, 0, 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        const RouteEntry route[kRouteEntries] = {c.drop, -1};
        // The value follows from the drop (30, 15 and 450), so each round has to read back what it
        // wrote itself.
        const uint16_t value = static_cast<uint16_t>(c.drop * 3);
        EXPECT_EQ(link.writeRegisters(1000, route, 1, 7, &value, kSynchronous), 1);
        uint16_t back = 0;
        EXPECT_EQ(link.readHoldingRegisters(1000, route, 1, 7, &back, kSynchronous), 1);
        EXPECT_EQ(back, value);
        sim.process.Stop();
    }
    uint8_t chars[symax::kMaxRouteChars];
    // Traces the net-to-net form for drop 5: the characters 6 and 9 come first, then the drop as
    // two digits, 0 and 5, with the top bit set on the first of them, which makes it 0xB0.
    const RouteEntry five[kRouteEntries] = {5, -1};
    ASSERT_EQ(symax::encodeRoute(five, true, chars), 4);
    EXPECT_EQ(chars[0], '6');
    EXPECT_EQ(chars[1], '9');
    EXPECT_EQ(chars[2], '0' | 0x80);
    EXPECT_EQ(chars[3], '5');
}

TEST(SyMax, TunnelledModbusAndDeviceRefusals) {
    Sim sim;
    ASSERT_TRUE(sim.start({"--size", "1000"}));
    SyMax link(sim.path(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    const uint8_t on[3] = {1, 0, 1};
    EXPECT_EQ(link.writeCoils(1000, kDrop1, 3, 20, on, kSynchronous), 3);
    uint8_t coils[3] = {};
    EXPECT_EQ(link.readCoils(1000, kDrop1, 3, 20, coils, kSynchronous), 3);
    // Weighs the three coils as bits, so that one comparison checks them all: 1 + 0 + 4 = 5.
    EXPECT_EQ(coils[0] + 2 * coils[1] + 4 * coils[2], 5);
    const uint16_t record[2] = {0x1234, 0x1010};
    EXPECT_EQ(link.writeFileRecords(1000, kDrop1, 4, 2, 9, record, kSynchronous, 6), 2);
    uint16_t back[2] = {};
    EXPECT_EQ(link.readFileRecords(1000, kDrop1, 4, 2, 9, back, kSynchronous), 2);
    EXPECT_EQ(back[1], 0x1010);

    // Beyond the controller's 1000 registers: error reply 3.
    uint16_t v = 0;
    // The device's error number is reported on top of 400, so its reply 3 becomes status 403. The
    // count is 0 and not -1, which shows that the request finished and was collected.
    Result r = runOne(link, [&](EventHandle ev) {
        return link.readHoldingRegisters(1000, kDrop1, 1, 2000, &v, ev);
    });
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.status, 403);
    EXPECT_STREQ(link.statusText(r.status), "Illegal Address Attempted");
    // The same connection must also word plain Modbus codes, because tunnelled requests can end
    // with those.
    EXPECT_STREQ(link.statusText(18), "Modbus Timed Out");
}

TEST(SyMax, RefusedMessagesFinishAsNakAndGeneralFault) {
    Sim sim;
    // With every message refused, the native read and the tunnelled coil read below take different
    // ways to fail: the first ends with the Sy/Max code 550, the second with a general Modbus
    // fault.
    ASSERT_TRUE(sim.start({"--nak-every", "1"}));
    SyMax link(sim.path(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    for (int round = 0; round < 20; ++round) {  // beyond the pools: every message comes back
        uint16_t v = 0;
        Result r = runOne(link, [&](EventHandle ev) {
            return link.readHoldingRegisters(1000, kDrop1, 1, 0, &v, ev);
        });
        EXPECT_EQ(r.status, 550) << round;
        EXPECT_EQ(r.count, 0);
        uint8_t coils[2];
        Result t = runOne(
            link, [&](EventHandle ev) { return link.readCoils(1000, kDrop1, 2, 0, coils, ev); });
        EXPECT_EQ(t.status, kStatusGeneralFault) << round;
        // A count still at -1 would mean that the request was refused or its event did not come,
        // so this shows that the message was really collected.
        EXPECT_NE(t.count, -1);
    }
    EXPECT_STREQ(link.statusText(550), "Negitive Ack");
}

namespace {

// The test plays the device on the master side of a pty.
using testsupport::PtyDevice;

int countPairs(const std::vector<uint8_t>& bytes, uint8_t second) {
    int n = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == symax::kDle && bytes[i + 1] == second) {
            ++n;
            ++i;
        }
    return n;
}

// The sequence character of the first frame in the bytes (after DLE SOH).
uint8_t sequenceOf(const std::vector<uint8_t>& bytes) {
    // Needs three bytes in a row, and i + 2 < size() also holds up for an empty buffer, where
    // size() - 2 would wrap around. A result of 0 means that no frame start was found.
    for (size_t i = 0; i + 2 < bytes.size(); ++i)
        if (bytes[i] == symax::kDle && bytes[i + 1] == symax::kSoh) return bytes[i + 2];
    return 0;
}

bool contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

}  // namespace

TEST(SyMax, ASilentDeviceGetsNineTransmissionsThenDeviceTimeout) {
    PtyDevice device;
    ASSERT_TRUE(device.open());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    platform::Event ev(platform::Event::kManual);
    uint16_t v = 0;
    RequestHandle h = link.readHoldingRegisters(100, kDrop1, 1, 0, &v, &ev);
    ASSERT_GE(h, kFirstRequestHandle);
    // Nothing reads the device side until the request has finished, so the whole series of
    // transmissions waits in the pty and is counted afterwards.
    ASSERT_TRUE(ev.WaitFor(20000));
    int32_t status = -1;
    EXPECT_EQ(link.collect(h, &status, nullptr), 0);
    EXPECT_EQ(status, 515);
    // 72 enquiries are 8 for each of the 9 transmissions. Waiting for the last of them ensures
    // that the frame count below is taken over the complete series.
    std::vector<uint8_t> sent = device.readUntil(
        [](const std::vector<uint8_t>& b) { return countPairs(b, symax::kEnq) >= 72; });
    EXPECT_EQ(countPairs(sent, symax::kSoh), 9);
    EXPECT_EQ(countPairs(sent, symax::kEnq), 72);
    EXPECT_STREQ(link.statusText(515), "Device Timeout");
}

TEST(SyMax, BusyDeviceGetsTheFrameAgainAtOnceAndHighAddressesAreTunnelled) {
    PtyDevice device;
    ASSERT_TRUE(device.open());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    platform::Event ev(platform::Event::kManual);
    uint16_t v = 0;
    RequestHandle h = link.readHoldingRegisters(5000, kDrop1, 1, 0x8000, &v, &ev);
    ASSERT_GE(h, kFirstRequestHandle);
    // The tunnel: 22 BA D5, the address byte, function 3, address 0x8000, count 1.
    const std::vector<uint8_t> body = {0x22, 0xBA, 0xD5, 0x01, 0x03, 0x80, 0x00, 0x00, 0x01};
    std::vector<uint8_t> first = device.readUntil(
        [](const std::vector<uint8_t>& b) { return countPairs(b, symax::kEtx) >= 1; });
    ASSERT_TRUE(contains(first, body));
    EXPECT_EQ(countPairs(first, symax::kSoh), 1);
    // Without this the first frame's ending would satisfy the next wait at once, and the repeat
    // would not be seen.
    device.forget();
    // DLE SYN is the device's busy answer. It neither accepts nor refuses the frame, so the link
    // has to send the same one again.
    device.write({symax::kDle, symax::kSyn});
    std::vector<uint8_t> again = device.readUntil(
        [](const std::vector<uint8_t>& b) { return countPairs(b, symax::kEtx) >= 1; });
    EXPECT_TRUE(contains(again, body));
    EXPECT_EQ(countPairs(again, symax::kEnq), 0) << "the frame came again only after enquiries";
    // Acknowledged, then the reply as a tunnelled Modbus reply: 92 BA D5 01 03 02 12 34.
    const uint8_t sequence = sequenceOf(again);
    // The repeat keeps its sequence character, which is how a device can tell it from a new
    // message.
    EXPECT_EQ(sequence, sequenceOf(first));
    device.write({symax::kDle, sequence});
    const uint8_t reply[] = {0x92, 0xBA, 0xD5, 0x01, 0x03, 0x02, 0x12, 0x34};
    const uint8_t routeChars[] = {'0', '1'};
    uint8_t frame[symax::kMaxFrame];
    // The reply is framed with the engine's own builder, which adds the route and the check. Its
    // two data bytes, 12 34, must arrive in v as 0x1234.
    int n = symax::buildFrame(false, 1, routeChars, 2, reply, sizeof reply, frame);
    device.write(std::vector<uint8_t>(frame, frame + n));
    ASSERT_TRUE(ev.WaitFor(10000));
    int32_t status = -1;
    EXPECT_EQ(link.collect(h, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(v, 0x1234);
}

// A device that sends a tunnelled reply again (its acknowledgement went astray) while the next
// request waits: the copy answers nothing and the real reply still finishes the request.
TEST(SyMax, ARepeatedTunnelReplyDoesNotFinishTheNextRequest) {
    PtyDevice device;
    ASSERT_TRUE(device.open());
    SyMax link(device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    const uint8_t routeChars[] = {'0', '1'};
    // Flipped after every reply frame, so the repeated reply below arrives with a new sequence
    // character. The link cannot drop it as a duplicate frame and has to see that its content does
    // not fit the waiting request.
    uint8_t toggle = 0;
    // Reads one frame from the link, acknowledges it, then sends each reply body as a frame.
    auto answer = [&](const std::vector<std::vector<uint8_t>>& replies) {
        // Drops the previous request's bytes, so that the wait and the acknowledged sequence
        // character belong to the new frame. This must run after the request was issued, since it
        // waits for that frame.
        device.forget();
        std::vector<uint8_t> got = device.readUntil(
            [](const std::vector<uint8_t>& b) { return countPairs(b, symax::kEtx) >= 1; });
        device.write({symax::kDle, sequenceOf(got)});
        for (const auto& body : replies) {
            uint8_t frame[symax::kMaxFrame];
            int n = symax::buildFrame(false, toggle, routeChars, 2, body.data(),
                                      static_cast<int>(body.size()), frame);
            toggle ^= 1;
            device.write(std::vector<uint8_t>(frame, frame + n));
        }
    };
    const std::vector<uint8_t> writeEcho = {0x92, 0xBA, 0xD5, 0x01, 0x06, 0x90, 0x00, 0x00, 0x07};
    platform::Event ev(platform::Event::kManual);
    // Address 0x9000 is high enough to be tunnelled, so the reply is a Modbus function 6 echo
    // carrying the address and the value 7.
    RequestHandle w = link.writeRegister(5000, kDrop1, 0x9000, 7, &ev);
    answer({writeEcho});
    ASSERT_TRUE(ev.WaitFor(10000));
    int32_t status = -1;
    EXPECT_EQ(link.collect(w, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);

    // The event is still signalled from the write; without the reset, the wait below would return
    // before the read had finished.
    ev.Reset();
    uint16_t v = 0;
    RequestHandle r = link.readHoldingRegisters(5000, kDrop1, 1, 0x9000, &v, &ev);
    // The copy carries function 6 while a function 3 read is waiting, so it must be passed over.
    // Had it finished the read, v would not hold the 7 that the second body brings as 00 07.
    answer({writeEcho, {0x92, 0xBA, 0xD5, 0x01, 0x03, 0x02, 0x00, 0x07}});
    ASSERT_TRUE(ev.WaitFor(10000));
    EXPECT_EQ(link.collect(r, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(v, 7);
}

namespace {

// The link's side of a PtyDevice exchange: reads the next frame the link sends, acknowledges it
// and returns its transaction (body byte 1); reply frames go back with alternating sequence
// characters, as a device sends them.
struct PlayedDevice {
    PtyDevice device;
    uint8_t toggle = 0;
    int takeFrame() {
        device.forget();
        const std::vector<uint8_t> got = device.readUntil(
            [](const std::vector<uint8_t>& b) { return countPairs(b, symax::kEtx) >= 1; });
        int transaction = -1;
        for (size_t i = 0; i + 3 < got.size(); ++i)
            if (got[i] == symax::kDle && got[i + 1] == symax::kStx) {
                transaction = got[i + 3];
                break;
            }
        device.write({symax::kDle, sequenceOf(got)});
        return transaction;
    }
    void reply(const std::vector<uint8_t>& routeChars, const std::vector<uint8_t>& body) {
        uint8_t frame[symax::kMaxFrame];
        const int n =
            symax::buildFrame(false, toggle, routeChars.data(), static_cast<int>(routeChars.size()),
                              body.data(), static_cast<int>(body.size()), frame);
        toggle ^= 1;
        device.write(std::vector<uint8_t>(frame, frame + n));
    }
};

std::vector<uint8_t> ReadReply(int transaction, uint16_t value) {
    return {0x86, static_cast<uint8_t>(transaction), 0,
            0,    static_cast<uint8_t>(value >> 8),  static_cast<uint8_t>(value & 0xFF)};
}

}  // namespace

// Three native reads wait for their replies at once. A reply finishes the one whose
// transaction and whole route (reversed) it carries, and no other: one with the right
// transaction but a route cut short finishes nothing. A reply with fewer registers than asked
// counts what it holds and leaves the rest alone.
TEST(SyMax, RepliesFindTheirRequestByTransactionAndRoute) {
    PlayedDevice played;
    ASSERT_TRUE(played.device.open());
    SyMax link(played.device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    const RouteEntry viaSeven[kRouteEntries] = {1, 7, -1};
    platform::Event events[3] = {platform::Event(platform::Event::kManual),
                                 platform::Event(platform::Event::kManual),
                                 platform::Event(platform::Event::kManual)};
    uint16_t a = 0, b[2] = {0x5555, 0x5555}, c = 0;
    const RequestHandle ha = link.readHoldingRegisters(5000, kDrop1, 1, 10, &a, &events[0]);
    const RequestHandle hb = link.readHoldingRegisters(5000, kDrop1, 2, 20, b, &events[1]);
    const RequestHandle hc = link.readHoldingRegisters(5000, viaSeven, 1, 30, &c, &events[2]);
    const int ta = played.takeFrame(), tb = played.takeFrame(), tc = played.takeFrame();
    ASSERT_TRUE(ta >= 0 && tb >= 0 && tc >= 0);
    ASSERT_TRUE(ta != tb && tb != tc && ta != tc);
    played.reply({'0', '1'}, ReadReply(tc, 0xBAD0));
    played.reply({'0', '1'}, ReadReply(ta, 0x1111));
    played.reply({'0', '1'}, ReadReply(tb, 0x2222));
    played.reply({'0', '7', '0', '1'}, ReadReply(tc, 0x3333));
    for (auto& e : events)
        ASSERT_TRUE(e.WaitFor(10000));
    int32_t status = -1;
    EXPECT_EQ(link.collect(ha, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(a, 0x1111);
    EXPECT_EQ(link.collect(hb, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(b[0], 0x2222);
    EXPECT_EQ(b[1], 0x5555);
    EXPECT_EQ(link.collect(hc, &status, nullptr), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(c, 0x3333);
}

// A good frame is acknowledged with its own sequence character, a bad one with NAK; an enquiry
// from the device gets the last of those again.
TEST(SyMax, FramesAreAnsweredAndAnEnquiryGetsTheLastAnswerAgain) {
    PlayedDevice played;
    ASSERT_TRUE(played.device.open());
    SyMax link(played.device.path().c_str(), false, false, 9600, 0, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    uint8_t frame[symax::kMaxFrame];
    const uint8_t routeChars[] = {'0', '1'}, body[] = {0x80, 0x05};
    const int n = symax::buildFrame(false, 1, routeChars, 2, body, 2, frame);
    std::vector<uint8_t> spoilt(frame, frame + n);
    spoilt[n - symax::kFillAfterFrame - 1] ^= 1;  // the block check
    struct Step {
        const char* what;
        std::vector<uint8_t> sent;
        uint8_t answer;
    };
    const Step steps[] = {
        {"good frame", std::vector<uint8_t>(frame, frame + n), symax::kDc1},
        {"enquiry after it", {symax::kDle, symax::kEnq}, symax::kDc1},
        {"bad check", spoilt, symax::kNak},
        {"enquiry after that", {symax::kDle, symax::kEnq}, symax::kNak},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        played.device.forget();
        played.device.write(step.sent);
        const std::vector<uint8_t> got = played.device.readUntil(
            [](const std::vector<uint8_t>& b) { return b.size() >= 2; }, 5000);
        EXPECT_EQ(got, (std::vector<uint8_t>{symax::kDle, step.answer}));
    }
}

namespace {

// What the reader hands on, one line a call: "item 11", "bad", or "frame 12 1,7: 80 05" (the
// sequence character, the drops, the body).
struct RecordingSink : symax::LinkSink {
    std::vector<std::string> calls;
    void linkItem(uint8_t c) override { calls.push_back(Hex("item", &c, 1)); }
    void frame(uint8_t sequence, const uint8_t* drops, int dropCount, const uint8_t* body,
               int length) override {
        std::string line = Hex("frame", &sequence, 1) + ' ';
        for (int i = 0; i < dropCount; ++i)
            line += (i ? "," : "") + std::to_string(drops[i]);
        calls.push_back(Hex(line + ":", body, length));
    }
    void badFrame() override { calls.push_back("bad"); }
    static std::string Hex(std::string line, const uint8_t* bytes, int length) {
        for (int i = 0; i < length; ++i) {
            char two[4];
            std::snprintf(two, sizeof two, " %02X", bytes[i]);
            line += two;
        }
        return line;
    }
};

// DLE SOH, the bytes as they go on the wire from the sequence character through DLE ETX, then
// their check (one byte, or the CRC high byte first); `spoil` is added to the last check byte.
std::vector<uint8_t> Framed(bool crc, const std::vector<uint8_t>& covered, int spoil = 0) {
    uint16_t check = wire_checks::SymaxCheckStart(crc);
    for (uint8_t b : covered)
        check = wire_checks::SymaxCheckAdd(crc, check, b);
    std::vector<uint8_t> bytes = {symax::kDle, symax::kSoh};
    bytes.insert(bytes.end(), covered.begin(), covered.end());
    if (crc) bytes.push_back(static_cast<uint8_t>(check >> 8));
    bytes.push_back(static_cast<uint8_t>((check & 0xFF) + spoil));
    return bytes;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// The reader takes a frame only whole, checked, with DC1 or DC2 and a route of digit pairs;
// everything else it refuses (for DLE NAK) or, with another sequence character, ignores.
TEST(SyMaxReceiver, FramesAreTakenOnlyWholeAndChecked) {
    using namespace symax;
    const uint8_t dle = kDle, stx = kStx, etx = kEtx;
    const std::vector<uint8_t> good = {kDc1, '0', '1', dle, stx, 0x80, 0x05, dle, etx};
    // The longest route the reader keeps (kMaxDrops drops), and one pair more.
    std::vector<uint8_t> longest = {kDc2}, tooLong = {kDc2};
    for (int i = 0; i < kMaxDrops; ++i)
        longest.insert(longest.end(), {'0', '2'});
    tooLong.insert(tooLong.end(), longest.begin() + 1, longest.end());
    tooLong.insert(tooLong.end(), {'0', '2'});
    for (auto* route : {&longest, &tooLong})
        route->insert(route->end(), {dle, stx, 0x80, 0x05, dle, etx});
    std::string longestDrops;
    for (int i = 0; i < kMaxDrops; ++i)
        longestDrops += (i ? ",2" : "2");
    // A body of kMaxBody bytes, and one byte more.
    std::vector<uint8_t> fullBody = {kDc1, '0', '1', dle, stx}, overBody = fullBody;
    fullBody.insert(fullBody.end(), kMaxBody, 0x41);
    overBody.insert(overBody.end(), kMaxBody + 1, 0x41);
    for (auto* body : {&fullBody, &overBody})
        body->insert(body->end(), {dle, etx});
    // A good frame with a DLE pair between its body bytes 80 and 05, outside the check: only
    // the pair can make it refused.
    auto withPair = [&](uint8_t second) {
        std::vector<uint8_t> bytes = Framed(false, good);
        bytes.insert(bytes.begin() + 8, {dle, second});
        return bytes;
    };
    struct Case {
        const char* what;
        bool crc;
        std::vector<uint8_t> bytes;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"good", false, Framed(false, good), {"frame 11 1: 80 05"}},
        {"good, CRC", true, Framed(true, good), {"frame 11 1: 80 05"}},
        {"a doubled DLE is one body byte",
         false,
         Framed(false, {kDc2, '0', '1', dle, stx, 0x80, dle, dle, dle, etx}),
         {"frame 12 1: 80 10"}},
        {"bit 7 of a route pair is the drop's",
         false,
         Framed(false, {kDc1, '0' | 0x80, 'A', 'f', 'f', dle, stx, 0x80, dle, etx}),
         {"frame 11 138,255: 80"}},
        {"check off by one", false, Framed(false, good, 1), {"bad"}},
        {"CRC off by one", true, Framed(true, good, 1), {"bad"}},
        {"another sequence character",
         false,
         Framed(false, {'A', '0', '1', dle, stx, 0x80, 0x05, dle, etx}),
         {}},
        {"no DLE STX", false, Framed(false, {kDc1, '0', '1', dle, etx}), {"bad"}},
        {"a stray pair in the body", false, withPair('X'), {"bad"}},
        {"DLE STX twice", false, withPair(stx), {"bad"}},
        {"odd route", false, Framed(false, {kDc1, '0', dle, stx, 0x80, dle, etx}), {"bad"}},
        {"route not hexadecimal",
         false,
         Framed(false, {kDc1, '0', 'G', dle, stx, 0x80, dle, etx}),
         {"bad"}},
        {"longest route", false, Framed(false, longest), {"frame 12 " + longestDrops + ": 80 05"}},
        {"route one drop too long", false, Framed(false, tooLong), {"bad"}},
        {"longest body",
         false,
         Framed(false, fullBody),
         {RecordingSink::Hex("frame 11 1:", std::vector<uint8_t>(kMaxBody, 0x41).data(),
                             kMaxBody)}},
        {"body one byte too long", false, Framed(false, overBody), {"bad"}},
        {"DLE SOH inside a frame starts it again",
         false,
         Join({dle, kSoh, kDc2, '0', '1', dle, stx, 0x80}, Framed(false, good)),
         {"frame 11 1: 80 05"}},
        {"a link item inside a frame is no part of it",
         false,
         withPair(kDc2),
         {"item 12", "frame 11 1: 80 05"}},
        {"fill and noise between frames",
         false,
         Join({kFill, kFill, 0x41, dle, kNak}, Framed(false, good)),
         {"item 15", "frame 11 1: 80 05"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and a byte at a time: the reader keeps its place between calls.
        for (bool bytewise : {false, true}) {
            symax::FrameReader reader(c.crc);
            RecordingSink sink;
            if (bytewise) {
                for (uint8_t b : c.bytes)
                    reader.feed(&b, 1, sink);
            } else {
                reader.feed(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), sink);
            }
            EXPECT_EQ(sink.calls, c.calls) << (bytewise ? "byte at a time" : "whole");
        }
    }
}
