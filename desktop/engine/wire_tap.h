// A connection's wire tap: every frame it sends, every frame it receives and every run of
// received bytes it drops (with the reason), published as frame records on its
// traffic::FrameTap, plus a count of the requests that timed out. Without a listener a hook
// costs one atomic load and no record is built.
//
// Frames come from the stream's thread and from the threads whose requests are transmitted;
// listeners are called one at a time and must not call back into the connection. Lock order:
// the connection's locks, then the tap's, then the listener's own.
#pragma once
#include <atomic>
#include <cstdint>

#include "traffic/frame_record.h"
#include "traffic/frame_tap.h"

namespace engine {

class WireTap {
  public:
    explicit WireTap(traffic::Transport transport = traffic::Transport::kModbusTcp)
        : transport_(transport) {}
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    // Set by the connection's constructor, before its stream starts.
    void setTransport(traffic::Transport transport) { transport_ = transport; }
    traffic::Transport transport() const { return transport_; }

    // Where listeners attach and detach.
    traffic::FrameTap& frames() { return frames_; }
    bool active() const { return frames_.listening(); }

    void sent(const uint8_t* bytes, int32_t length) {
        if (active())
            publish(traffic::Direction::kSent, bytes, length, traffic::DropReason::kNone,
                    traffic::kNoRoundTrip);
    }
    void received(const uint8_t* bytes, int32_t length, int64_t roundTripMicros) {
        if (active())
            publish(traffic::Direction::kReceived, bytes, length, traffic::DropReason::kNone,
                    roundTripMicros);
    }
    void dropped(const uint8_t* bytes, int32_t length, traffic::DropReason reason) {
        if (active() && length > 0)
            publish(traffic::Direction::kDropped, bytes, length, reason, traffic::kNoRoundTrip);
    }

    // Requests that ended because their reply timeout ran out, since the connection was made.
    void timedOut() { timeouts_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t timeouts() const { return timeouts_.load(std::memory_order_relaxed); }

  private:
    void publish(traffic::Direction direction, const uint8_t* bytes, int32_t length,
                 traffic::DropReason reason, int64_t roundTripMicros);

    traffic::Transport transport_;
    traffic::FrameTap frames_;
    std::atomic<uint64_t> timeouts_{0};
};

}  // namespace engine
