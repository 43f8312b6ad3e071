// The traffic of one connection as the traffic window shows it: the last kCapacity frames in a
// ring (older ones are overwritten, so memory stays bounded), and the counters over everything
// taken since the log was made or cleared. Frames arrive on the connection's threads; the
// window reads on its own. No Qt here, so the rules are tested without a display.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "traffic/frame_record.h"
#include "traffic/frame_tap.h"

namespace tsltool {

struct TrafficCounters {
    uint64_t requests = 0;    // frames sent, link characters not counted
    uint64_t replies = 0;     // frames received, link characters not counted
    uint64_t timeouts = 0;    // requests whose reply timeout ran out
    uint64_t exceptions = 0;  // replies carrying a Modbus exception
    uint64_t badChecks = 0;   // frames dropped for their CRC, LRC or block check
    uint64_t droppedBytes = 0;
};

class TrafficLog : public traffic::FrameListener {
  public:
    static constexpr size_t kCapacity = 10000;

    // `localMicrosOfDay` minus the monotonic clock: what turns a frame's monotonic time into
    // its time of day on the line.
    explicit TrafficLog(int64_t dayOffsetMicros);

    // Any thread. Ignored while paused.
    void onFrame(const traffic::FrameRecord& record) override;

    // The ring's frames numbered from `first` on (numbers count every frame taken since the
    // log was made; those overwritten already are skipped), as trace lines; `next` receives the
    // number to ask from next time.
    std::vector<std::string> linesFrom(uint64_t first, uint64_t* next) const;
    // Every frame the ring holds, as trace lines, oldest first.
    std::vector<std::string> lines() const;
    size_t size() const;

    // The connection's own count of timed-out requests, read by the window: counted from the
    // value at the last clear.
    void setTimeoutTotal(uint64_t total);
    TrafficCounters counters() const;

    void setPaused(bool paused);
    bool paused() const;
    // Forgets the frames and sets the counters to 0; numbering goes on.
    void clear();

  private:
    std::string lineOf(const traffic::FrameRecord& record) const;

    const int64_t dayOffsetMicros_;
    mutable std::mutex lock_;
    std::vector<traffic::FrameRecord> ring_;  // kCapacity records once full
    uint64_t taken_ = 0;                      // frames ever taken
    uint64_t clearedAt_ = 0;                  // taken_ at the last clear
    TrafficCounters counters_;
    uint64_t timeoutTotal_ = 0;
    uint64_t timeoutBase_ = 0;
    bool paused_ = false;
};

// The offset for TrafficLog from the local time of day now.
int64_t CurrentDayOffsetMicros();

}  // namespace tsltool
