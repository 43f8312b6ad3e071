/*
 * Stores and counts frames under one mutex and turns them into text outside it. taken_ only grows:
 * it numbers the frames, and its remainder by kCapacity picks the ring slot. Readers work out
 * which numbers are still held from taken_, kCapacity and clearedAt_, so clear moves a mark
 * instead of emptying the ring.
 */
#include "desktop/ui/traffic_log.h"

#include <algorithm>
#include <chrono>

#include "platform/local_time.h"
#include "traffic/frame_summary.h"
#include "traffic/monotonic_clock.h"
#include "traffic/trace_line.h"

namespace tsltool {

namespace {

// Sy/Max acknowledgements, enquiries and fill bytes travel between the frames that carry
// messages; only those frames are requests and replies.
bool IsMessage(const traffic::FrameRecord& r) {
    if (r.transport != traffic::Transport::kSymax) return true;
    return r.bytes.size() >= 2 && r.bytes[0] == 0x10 && r.bytes[1] == 0x01;
}

bool IsBadCheck(traffic::DropReason reason) {
    return reason == traffic::DropReason::kBadCrc || reason == traffic::DropReason::kBadLrc ||
           reason == traffic::DropReason::kBadBcc;
}

// Relies on the wording of frameSummary: a change to the word "exception" there would stop the
// exceptions counter without any error.
bool CarriesException(const traffic::FrameRecord& r) {
    const std::string summary = traffic::frameSummary(r);
    return summary.rfind("exception ", 0) == 0 || summary.find(" exception ") != std::string::npos;
}

}  // namespace

// If the monotonic clock reads 5 s at 01:00:00, the offset is 3600 s - 5 s = 3595 s, and a frame
// stamped 6 s comes out as 01:00:01.
int64_t CurrentDayOffsetMicros() {
    const int64_t monotonic = traffic::MonotonicMicros();
    return platform::LocalMicrosOfDay(std::chrono::system_clock::now()) - monotonic;
}

TrafficLog::TrafficLog(int64_t dayOffsetMicros) : dayOffsetMicros_(dayOffsetMicros) {}

void TrafficLog::onFrame(const traffic::FrameRecord& record) {
    // Decoded before the lock: the window's reads need not wait for it.
    const bool exception =
        record.direction == traffic::Direction::kReceived && CarriesException(record);
    std::lock_guard<std::mutex> guard(lock_);
    if (paused_) return;
    // While the ring fills, the slot equals its size and the record is appended. Frame number
    // 10000 gives slot 0 and overwrites the oldest.
    const size_t at = static_cast<size_t>(taken_ % kCapacity);
    if (at < ring_.size())
        ring_[at] = record;  // the vector keeps its capacity: no allocation once warm
    else
        ring_.push_back(record);
    ++taken_;
    switch (record.direction) {
        case traffic::Direction::kSent:
            if (IsMessage(record)) ++counters_.requests;
            break;
        case traffic::Direction::kReceived:
            if (IsMessage(record)) ++counters_.replies;
            if (exception) ++counters_.exceptions;
            break;
        case traffic::Direction::kDropped:
            if (IsBadCheck(record.dropReason)) ++counters_.badChecks;
            counters_.droppedBytes += record.bytes.size();
            break;
    }
}

std::string TrafficLog::lineOf(const traffic::FrameRecord& record) const {
    return traffic::traceLine(record, record.monotonicMicros + dayOffsetMicros_);
}

std::vector<std::string> TrafficLog::linesFrom(uint64_t first, uint64_t* next) const {
    std::vector<traffic::FrameRecord> copies;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const uint64_t held = std::min<uint64_t>(taken_, kCapacity);
        // With 10050 frames taken and no clear, the oldest held is 50, so a reader asking from 20
        // starts at 50. After a clear at 10020 it starts there.
        const uint64_t oldest = std::max(taken_ - held, clearedAt_);
        for (uint64_t n = std::max(first, oldest); n < taken_; ++n)
            copies.push_back(ring_[static_cast<size_t>(n % kCapacity)]);
        if (next) *next = taken_;
    }
    // Formatted outside the lock, so that the connection's threads never wait for the text.
    std::vector<std::string> out;
    out.reserve(copies.size());
    for (const traffic::FrameRecord& r : copies)
        out.push_back(lineOf(r));
    return out;
}

std::vector<std::string> TrafficLog::lines() const {
    return linesFrom(0, nullptr);
}

size_t TrafficLog::size() const {
    std::lock_guard<std::mutex> guard(lock_);
    const uint64_t held = std::min<uint64_t>(taken_, kCapacity);
    return static_cast<size_t>(taken_ - std::max(taken_ - held, clearedAt_));
}

// Example: the total is 5 and the base 0 when the log is paused. A new total of 8 moves the base
// to 3, and counters() still reports 5.
void TrafficLog::setTimeoutTotal(uint64_t total) {
    std::lock_guard<std::mutex> guard(lock_);
    // While paused the count stands still: the timeouts meanwhile are skipped like the frames.
    if (paused_) timeoutBase_ += total - timeoutTotal_;
    timeoutTotal_ = total;
}

TrafficCounters TrafficLog::counters() const {
    std::lock_guard<std::mutex> guard(lock_);
    TrafficCounters c = counters_;
    c.timeouts = timeoutTotal_ - timeoutBase_;
    return c;
}

void TrafficLog::setPaused(bool paused) {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = paused;
}

bool TrafficLog::paused() const {
    std::lock_guard<std::mutex> guard(lock_);
    return paused_;
}

void TrafficLog::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    // The ring itself must stay. If it were emptied with taken_ at 3, the next frame would be
    // appended at slot 0 while readers looked in slot 3.
    clearedAt_ = taken_;
    counters_ = TrafficCounters{};
    timeoutBase_ = timeoutTotal_;
}

}  // namespace tsltool
