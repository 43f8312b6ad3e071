// The traffic window's log without a window: the ring's bound, the numbering the window reads
// by, the counters, Pause and Clear, and the lines in the trace format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/ui/traffic_log.h"
#include "traffic/trace_line.h"

using namespace tsltool;
using traffic::Direction;
using traffic::DropReason;
using traffic::FrameRecord;
using traffic::Transport;

namespace {

constexpr int64_t kOneHour = 3600LL * 1000000;

FrameRecord Frame(Direction direction, Transport transport, std::vector<uint8_t> bytes,
                  DropReason reason = DropReason::kNone) {
    FrameRecord r;
    r.direction = direction;
    r.transport = transport;
    r.bytes = std::move(bytes);
    r.dropReason = reason;
    return r;
}

// Request n of a run: a Modbus TCP read whose transaction identifier is n.
FrameRecord Numbered(uint32_t n) {
    FrameRecord r = Frame(
        Direction::kSent, Transport::kModbusTcp,
        {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0, 6, 1, 3, 0, 99, 0, 1});
    r.monotonicMicros = n;
    return r;
}

// The transaction identifier the line of Numbered(n) shows.
std::string NumberOf(const std::string& line) {
    return line.substr(18, 5);
}

std::string NumberText(uint32_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X %02X", (n >> 8) & 0xFF, n & 0xFF);
    return text;
}

}  // namespace

// The last 10,000 frames are kept: at 10,000 the first is still there, at 10,001 it is gone.
TEST(TrafficLog, KeepsTheLastTenThousandFrames) {
    ASSERT_EQ(TrafficLog::kCapacity, 10000u);
    struct Case {
        uint32_t fed;
        uint32_t firstKept;
    };
    for (const Case& c : {Case{9999, 0}, Case{10000, 0}, Case{10001, 1}, Case{25003, 15003}}) {
        SCOPED_TRACE(c.fed);
        TrafficLog log(0);
        for (uint32_t n = 0; n < c.fed; ++n)
            log.onFrame(Numbered(n));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), std::min<size_t>(c.fed, TrafficLog::kCapacity));
        EXPECT_EQ(log.size(), lines.size());
        EXPECT_EQ(NumberOf(lines.front()), NumberText(c.firstKept));
        EXPECT_EQ(NumberOf(lines.back()), NumberText(c.fed - 1));
        // The counters count everything taken, the ring only holds the last.
        EXPECT_EQ(log.counters().requests, c.fed);
    }
}

// The window asks for the frames after the last it showed; those already overwritten are
// skipped, and a clear starts the list afresh without renumbering.
TEST(TrafficLog, NumbersFramesForTheWindow) {
    TrafficLog log(0);
    uint64_t next = 0;
    EXPECT_TRUE(log.linesFrom(next, &next).empty());
    EXPECT_EQ(next, 0u);
    for (uint32_t n = 0; n < 3; ++n)
        log.onFrame(Numbered(n));
    std::vector<std::string> lines = log.linesFrom(next, &next);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(next, 3u);
    log.onFrame(Numbered(3));
    lines = log.linesFrom(next, &next);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(NumberOf(lines[0]), NumberText(3));
    // Far behind: only what the ring still holds.
    for (uint32_t n = 4; n < 4 + TrafficLog::kCapacity + 7; ++n)
        log.onFrame(Numbered(n));
    lines = log.linesFrom(next, &next);
    ASSERT_EQ(lines.size(), TrafficLog::kCapacity);
    EXPECT_EQ(NumberOf(lines[0]), NumberText(11));
    log.clear();
    EXPECT_EQ(log.size(), 0u);
    EXPECT_TRUE(log.lines().empty());
    log.onFrame(Numbered(77));
    lines = log.linesFrom(next, &next);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(NumberOf(lines[0]), NumberText(77));
}

TEST(TrafficLog, LinesAreTraceLinesAtTheTimeOfDay) {
    // A frame at monotonic time 5 s shown at 01:00:00.25 when the offset says so.
    TrafficLog log(kOneHour + 250000 - 5000000);
    FrameRecord reply =
        Frame(Direction::kReceived, Transport::kRtu, {0x01, 0x03, 0x02, 0x12, 0x34, 0xB5, 0x33});
    reply.monotonicMicros = 5000000;
    reply.roundTripMicros = 1500;
    log.onFrame(reply);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], traffic::traceLine(reply, kOneHour + 250000));
    EXPECT_EQ(lines[0].substr(0, 41), "01:00:00.250000 < 01 03 02 12 34 B5 33 | ");
}

TEST(TrafficLog, CountsWhatTheWindowShows) {
    TrafficLog log(0);
    const std::vector<FrameRecord> frames = {
        Frame(Direction::kSent, Transport::kModbusTcp, {0, 1, 0, 0, 0, 6, 1, 3, 0, 99, 0, 2}),
        Frame(Direction::kReceived, Transport::kModbusTcp, {0, 1, 0, 0, 0, 7, 1, 3, 4, 0, 1, 0, 2}),
        Frame(Direction::kSent, Transport::kModbusTcp, {0, 2, 0, 0, 0, 6, 1, 3, 0, 99, 0, 2}),
        // An exception reply: a reply and an exception.
        Frame(Direction::kReceived, Transport::kModbusTcp, {0, 2, 0, 0, 0, 3, 1, 0x83, 2}),
        // A damaged RTU reply of 7 bytes and 3 bytes of noise.
        Frame(Direction::kDropped, Transport::kRtu, {1, 3, 2, 0, 1, 0, 0}, DropReason::kBadCrc),
        Frame(Direction::kDropped, Transport::kRtu, {0, 0, 0}, DropReason::kNoise),
        // Sy/Max: a message frame counts, its acknowledgement and fill bytes do not.
        Frame(Direction::kSent, Transport::kSymax, {0x10, 0x01, 0x11, 0x10, 0x03, 0x00}),
        Frame(Direction::kSent, Transport::kSymax, {0xFE, 0xFE}),
        Frame(Direction::kReceived, Transport::kSymax, {0x10, 0x11}),
        Frame(Direction::kDropped, Transport::kSymax, {0x10, 0x01, 0x11, 0x10, 0x03, 0x55},
              DropReason::kBadBcc),
    };
    for (const FrameRecord& f : frames)
        log.onFrame(f);
    log.setTimeoutTotal(4);  // the connection's own count since it was made
    TrafficCounters c = log.counters();
    EXPECT_EQ(c.requests, 3u);
    EXPECT_EQ(c.replies, 2u);
    EXPECT_EQ(c.exceptions, 1u);
    EXPECT_EQ(c.badChecks, 2u);
    EXPECT_EQ(c.droppedBytes, 16u);
    EXPECT_EQ(c.timeouts, 4u);

    // Clear: everything from 0, timeouts counted from the connection's count then.
    log.clear();
    log.setTimeoutTotal(5);
    c = log.counters();
    EXPECT_EQ(c.requests + c.replies + c.exceptions + c.badChecks + c.droppedBytes, 0u);
    EXPECT_EQ(c.timeouts, 1u);
}

// Paused, the log takes nothing: no frame, no count, no timeout; afterwards it goes on.
TEST(TrafficLog, PauseTakesNothing) {
    TrafficLog log(0);
    log.setTimeoutTotal(0);
    log.onFrame(Numbered(1));
    log.setPaused(true);
    EXPECT_TRUE(log.paused());
    log.onFrame(Numbered(2));
    log.setTimeoutTotal(3);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.counters().requests, 1u);
    EXPECT_EQ(log.counters().timeouts, 0u);
    log.setPaused(false);
    log.onFrame(Numbered(4));
    log.setTimeoutTotal(4);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(NumberOf(lines[1]), NumberText(4));
    EXPECT_EQ(log.counters().requests, 2u);
    EXPECT_EQ(log.counters().timeouts, 1u);
}
