// The connections' wire tap: the frames of real exchanges with the simulator, byte for byte as
// the test builds them, over Modbus TCP and RTU on a pty, and Sy/Max's link items; damaged and late
// replies as dropped frames with their reasons; and the receivers' drop runs on bytes the test
// feeds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "desktop/engine/internal/ascii_framing.h"
#include "desktop/engine/internal/rtu_framing.h"
#include "desktop/engine/modbus_rtu.h"
#include "desktop/engine/modbus_tcp.h"
#include "desktop/engine/symax.h"
#include "devsim_process.h"
#include "fake_link.h"
#include "traffic/frame_tap.h"
#include "traffic/trace_line.h"

using namespace engine;
using enginetest::kRoute1;
using traffic::Direction;
using traffic::DropReason;
using Bytes = std::vector<uint8_t>;

namespace {

class Recorder : public traffic::FrameListener {
  public:
    void onFrame(const traffic::FrameRecord& record) override {
        std::lock_guard<std::mutex> guard(lock_);
        records_.push_back(record);
    }
    std::vector<traffic::FrameRecord> records() {
        std::lock_guard<std::mutex> guard(lock_);
        return records_;
    }

  private:
    std::mutex lock_;
    std::vector<traffic::FrameRecord> records_;
};

// The test's own CRC-16 (polynomial 0xA001, start 0xFFFF), appended low byte first.
Bytes withCrc(Bytes frame) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : frame) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// The line without its time of day: "DIR BYTES | SUMMARY".
std::string lineBody(const traffic::FrameRecord& r) {
    return traffic::traceLine(r, 0).substr(16);
}

std::string describe(const std::vector<traffic::FrameRecord>& records) {
    std::string s;
    for (const auto& r : records)
        s += traffic::traceLine(r, 0) + "\n";
    return s;
}

// Writes 0x1234 0xABCD to registers 100 and 101, then reads them back.
void writeThenRead(ModBusBase& link) {
    const uint16_t values[2] = {0x1234, 0xABCD};
    ASSERT_EQ(link.writeRegisters(3000, kRoute1, 2, 100, values, kSynchronous), 2);
    uint16_t got[2] = {};
    ASSERT_EQ(link.readHoldingRegisters(3000, kRoute1, 2, 100, got, kSynchronous), 2);
    EXPECT_EQ(got[1], 0xABCD);
}

// The four frames of writeThenRead, as `frames` gives them, in order with replies timed.
void expectExchange(const std::vector<traffic::FrameRecord>& records,
                    const std::vector<Bytes>& frames) {
    ASSERT_EQ(records.size(), frames.size()) << describe(records);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(traffic::traceLine(records[i], 0));
        const bool request = i % 2 == 0;
        EXPECT_EQ(records[i].direction, request ? Direction::kSent : Direction::kReceived);
        EXPECT_EQ(records[i].bytes, frames[i]);
        EXPECT_EQ(records[i].side, traffic::Side::kMaster);
        if (request) {
            EXPECT_EQ(records[i].roundTripMicros, traffic::kNoRoundTrip);
        } else {
            EXPECT_GE(records[i].roundTripMicros, 0);
        }
        if (i > 0) {
            EXPECT_GE(records[i].monotonicMicros, records[i - 1].monotonicMicros);
        }
    }
}

}  // namespace

TEST(WireTap, ModbusTcpExchangeWithTheSimulator) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--tcp", "0"}));
    Recorder recorder;
    ModBusTCP link("127.0.0.1", static_cast<uint16_t>(sim.port));
    ASSERT_TRUE(link.isOpen());
    ASSERT_NE(link.wireTap(), nullptr);
    EXPECT_EQ(link.wireTap()->transport(), traffic::Transport::kModbusTcp);
    link.wireTap()->frames().attach(&recorder);
    writeThenRead(link);
    link.wireTap()->frames().detach(&recorder);
    const auto records = recorder.records();
    expectExchange(records,
                   {{0, 0, 0, 0, 0, 0x0B, 1, 0x10, 0, 100, 0, 2, 4, 0x12, 0x34, 0xAB, 0xCD},
                    {0, 0, 0, 0, 0, 6, 1, 0x10, 0, 100, 0, 2},
                    {0, 1, 0, 0, 0, 6, 1, 3, 0, 100, 0, 2},
                    {0, 1, 0, 0, 0, 7, 1, 3, 4, 0x12, 0x34, 0xAB, 0xCD}});
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(lineBody(records[2]).substr(0, 40), "> 00 01 00 00 00 06 01 03 00 64 00 02 | ");
    // Detached: nothing more is recorded.
    uint16_t got = 0;
    ASSERT_EQ(link.readHoldingRegisters(3000, kRoute1, 1, 100, &got, kSynchronous), 1);
    EXPECT_EQ(recorder.records().size(), 4u);
}

TEST(WireTap, ModbusRtuExchangeOnAPty) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--rtu", "pty"}));
    Recorder recorder;
    ModBusRTU link(sim.line.c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    EXPECT_EQ(link.wireTap()->transport(), traffic::Transport::kRtu);
    link.wireTap()->frames().attach(&recorder);
    writeThenRead(link);
    link.wireTap()->frames().detach(&recorder);
    expectExchange(recorder.records(),
                   {withCrc({1, 0x10, 0, 100, 0, 2, 4, 0x12, 0x34, 0xAB, 0xCD}),
                    withCrc({1, 0x10, 0, 100, 0, 2}), withCrc({1, 3, 0, 100, 0, 2}),
                    withCrc({1, 3, 4, 0x12, 0x34, 0xAB, 0xCD})});
}

// Every second reply is damaged: the read times out, and its reply is one dropped frame with
// the reason, its bytes whole.
TEST(WireTap, RtuReplyWithABadCrcIsDropped) {
    testsupport::DevsimProcess sim;
    ASSERT_TRUE(sim.Start({"--rtu", "pty", "--corrupt-every", "2"}));
    Recorder recorder;
    ModBusRTU link(sim.line.c_str(), 19200, 0, 8, 0);
    ASSERT_TRUE(link.isOpen()) << link.errorText();
    link.wireTap()->frames().attach(&recorder);
    const uint16_t values[2] = {0x1234, 0xABCD};
    ASSERT_EQ(link.writeRegisters(3000, kRoute1, 2, 100, values, kSynchronous), 2);
    uint16_t got[2] = {};
    EXPECT_EQ(link.readHoldingRegisters(300, kRoute1, 2, 100, got, kSynchronous), -18);
    link.wireTap()->frames().detach(&recorder);
    EXPECT_EQ(link.wireTap()->timeouts(), 1u);
    const auto records = recorder.records();
    ASSERT_EQ(records.size(), 4u) << describe(records);
    const traffic::FrameRecord& bad = records[3];
    EXPECT_EQ(bad.direction, Direction::kDropped);
    EXPECT_EQ(bad.dropReason, DropReason::kBadCrc);
    // The simulator damages a reply by flipping the low bit of its function code.
    Bytes damaged = withCrc({1, 3, 4, 0x12, 0x34, 0xAB, 0xCD});
    damaged[1] ^= 0x01;
    EXPECT_EQ(bad.bytes, damaged);
    EXPECT_NE(lineBody(bad).find("| dropped: bad CRC"), std::string::npos) << lineBody(bad);
}

// The simulator answers 400 ms late to a 150 ms timeout: the reply is dropped as late, on
// both transports.
TEST(WireTap, LateRepliesAreDropped) {
    struct Case {
        const char* listener;
        const char* where;
    };
    for (const Case& c : {Case{"--tcp", "0"}, Case{"--rtu", "pty"}}) {
        SCOPED_TRACE(c.listener);
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start({c.listener, c.where, "--delay", "400"}));
        Recorder recorder;
        std::unique_ptr<ModBusBase> link;
        if (sim.port > 0)
            link = std::make_unique<ModBusTCP>("127.0.0.1", static_cast<uint16_t>(sim.port));
        else
            link = std::make_unique<ModBusRTU>(sim.line.c_str(), 19200, 0, 8, 0);
        ASSERT_TRUE(link->isOpen());
        link->wireTap()->frames().attach(&recorder);
        uint16_t got[2] = {};
        EXPECT_EQ(link->readHoldingRegisters(150, kRoute1, 2, 100, got, kSynchronous), -18);
        std::vector<traffic::FrameRecord> records;
        for (int i = 0; i < 200 && records.size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            records = recorder.records();
        }
        link->wireTap()->frames().detach(&recorder);
        ASSERT_EQ(records.size(), 2u) << describe(records);
        EXPECT_EQ(records[0].direction, Direction::kSent);
        EXPECT_EQ(records[1].direction, Direction::kDropped);
        EXPECT_EQ(records[1].dropReason, DropReason::kLateReply);
        EXPECT_GT(records[1].bytes.size(), 6u);
        EXPECT_NE(lineBody(records[1]).find("| dropped: late reply"), std::string::npos);
        EXPECT_EQ(link->wireTap()->timeouts(), 1u);
    }
}

// Bytes fed to the receivers by hand: what each drops or reports, in order, with which reason;
// every byte reported once.
TEST(WireTap, ReceiversReportWhatTheyDrop) {
    Recorder recorder;
    enginetest::FakeLink sink(0);
    sink.tap().setTransport(traffic::Transport::kRtu);
    sink.tap().frames().attach(&recorder);
    // Unit 0x40 is no function code, so the noise before it cannot be read as a reply's start.
    const Bytes reply = withCrc({0x40, 3, 2, 0x12, 0x34});
    Bytes damaged = reply;
    damaged.back() ^= 0xFF;
    // Noise that cannot start a reply, a damaged reply, then a good one that answers nothing.
    Bytes bytes = {0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), damaged.begin(), damaged.end());
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    auto rtu = std::make_unique<RtuReceiver>();
    rtu->feed(bytes.data(), static_cast<int32_t>(bytes.size()), sink);
    rtu->giveUp(sink.tap());
    auto records = recorder.records();
    ASSERT_EQ(records.size(), 3u) << describe(records);
    EXPECT_EQ(records[0].dropReason, DropReason::kNoise);
    EXPECT_EQ(records[0].bytes, Bytes(3, 0));
    EXPECT_EQ(records[1].dropReason, DropReason::kBadCrc);
    EXPECT_EQ(records[1].bytes, damaged);
    EXPECT_EQ(records[2].bytes, reply);
    size_t total = 0;
    for (const auto& r : records)
        total += r.bytes.size();
    EXPECT_EQ(total, bytes.size());

    // ASCII: a frame with a bad LRC, and the start of one that the timeout gives up.
    Recorder ascii;
    sink.tap().frames().detach(&recorder);
    sink.tap().setTransport(traffic::Transport::kAscii);
    sink.tap().frames().attach(&ascii);
    const std::string text = ":0103021234B5\r\n:01030";
    auto receiver = std::make_unique<AsciiReceiver>();
    receiver->feed(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                   sink);
    receiver->giveUp(sink.tap());
    records = ascii.records();
    ASSERT_EQ(records.size(), 2u) << describe(records);
    EXPECT_EQ(records[0].dropReason, DropReason::kBadLrc);
    EXPECT_EQ(std::string(records[0].bytes.begin(), records[0].bytes.end()), ":0103021234B5\r\n");
    EXPECT_EQ(records[1].dropReason, DropReason::kIncomplete);
    EXPECT_EQ(std::string(records[1].bytes.begin(), records[1].bytes.end()), ":01030");
    sink.tap().frames().detach(&ascii);

    // Sy/Max: a frame begun again is given up; noise and fill between frames are runs of their
    // own, and an acknowledgement is a pair.
    struct NoSink : symax::LinkSink {
        void linkItem(uint8_t) override {}
        void frame(uint8_t, const uint8_t*, int, const uint8_t*, int) override {}
        void badFrame() override {}
    } noSink;
    Recorder symaxRecorder;
    sink.tap().setTransport(traffic::Transport::kSymax);
    sink.tap().frames().attach(&symaxRecorder);
    auto reader = std::make_unique<symax::FrameReader>(false);
    reader->setTap(&sink.tap());
    const Bytes link = {0x41, 0x42, 0xFE, 0xFE, 0x10, 0x11, 0x10,
                        0x01, 0x11, 0x30, 0x31, 0x10, 0x01};
    reader->feed(link.data(), static_cast<int32_t>(link.size()), noSink);
    records = symaxRecorder.records();
    sink.tap().frames().detach(&symaxRecorder);
    ASSERT_EQ(records.size(), 4u) << describe(records);
    EXPECT_EQ(records[0].bytes, (Bytes{0x41, 0x42}));
    EXPECT_EQ(records[0].dropReason, DropReason::kNoise);
    EXPECT_EQ(records[1].bytes, (Bytes{0xFE, 0xFE}));
    EXPECT_EQ(records[1].direction, Direction::kReceived);
    EXPECT_EQ(records[2].bytes, (Bytes{0x10, 0x11}));
    EXPECT_EQ(records[2].direction, Direction::kReceived);
    EXPECT_EQ(records[3].bytes, (Bytes{0x10, 0x01, 0x11, 0x30, 0x31}));
    EXPECT_EQ(records[3].dropReason, DropReason::kIncomplete);
}

// Sy/Max on a pty: frames, acknowledgements and fill bytes each as a frame of their own, and a
// reply whose block check the simulator damaged as a dropped one.
TEST(WireTap, SymaxLinkItemsAreFramesOfTheirOwn) {
    const RouteEntry drop1[kRouteEntries] = {1, -1};
    auto isFrame = [](const Bytes& b) { return b.size() > 6 && b[0] == 0x10 && b[1] == 0x01; };
    auto isPair = [](const Bytes& b) { return b.size() == 2 && b[0] == 0x10; };
    auto isFill = [](const Bytes& b) {
        return !b.empty() && std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0xFE; });
    };
    {
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start({"--symax", "pty"}));
        Recorder recorder;
        SyMax link(sim.line.c_str(), false, false, 9600, 0, 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        EXPECT_EQ(link.wireTap()->transport(), traffic::Transport::kSymax);
        link.wireTap()->frames().attach(&recorder);
        uint16_t got[2] = {};
        ASSERT_EQ(link.readHoldingRegisters(1000, drop1, 2, 100, got, kSynchronous), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the fill after it
        link.wireTap()->frames().detach(&recorder);
        const auto records = recorder.records();
        int sentFrames = 0, receivedFrames = 0, sentPairs = 0, receivedPairs = 0, fills = 0;
        for (const auto& r : records) {
            SCOPED_TRACE(traffic::traceLine(r, 0));
            ASSERT_NE(r.direction, Direction::kDropped);
            const bool sent = r.direction == Direction::kSent;
            if (isFrame(r.bytes)) {
                ++(sent ? sentFrames : receivedFrames);
            } else if (isPair(r.bytes)) {
                ++(sent ? sentPairs : receivedPairs);
            } else {
                EXPECT_TRUE(isFill(r.bytes));
                ++fills;
            }
        }
        EXPECT_EQ(sentFrames, 1) << describe(records);
        EXPECT_EQ(receivedFrames, 1) << describe(records);
        EXPECT_GE(sentPairs, 1) << describe(records);      // our acknowledgement of the reply
        EXPECT_GE(receivedPairs, 1) << describe(records);  // the device's of our request
        EXPECT_GE(fills, 1) << describe(records);
        // The request's frame ends with DLE ETX and its block check; its fill follows it.
        ASSERT_GE(records.size(), 2u);
        EXPECT_TRUE(isFrame(records[0].bytes));
        EXPECT_EQ(records[0].bytes[records[0].bytes.size() - 3], 0x10);
        EXPECT_EQ(records[0].bytes[records[0].bytes.size() - 2], 0x03);
        EXPECT_EQ(records[1].bytes, Bytes(10, 0xFE));
    }
    {
        testsupport::DevsimProcess sim;
        ASSERT_TRUE(sim.Start({"--symax", "pty", "--corrupt-every", "1"}));
        Recorder recorder;
        SyMax link(sim.line.c_str(), false, false, 9600, 0, 0);
        ASSERT_TRUE(link.isOpen()) << link.errorText();
        link.wireTap()->frames().attach(&recorder);
        uint16_t got[2] = {};
        platform::Event done(platform::Event::kManual);
        const RequestHandle h = link.readHoldingRegisters(1000, drop1, 2, 100, got, &done);
        ASSERT_GE(h, kFirstRequestHandle);
        bool seen = false;
        for (int i = 0; i < 300 && !seen; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const auto& r : recorder.records())
                seen = seen || (r.direction == Direction::kDropped &&
                                r.dropReason == DropReason::kBadBcc && isFrame(r.bytes));
        }
        link.cancel(h);
        link.wireTap()->frames().detach(&recorder);
        EXPECT_TRUE(seen) << describe(recorder.records());
    }
}
