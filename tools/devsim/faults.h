// Faults a test can ask the simulator for. The reply faults apply to reply frames after the
// framer built them; the link faults are the Sy/Max link's, applied by its framer to the frames
// it receives and the acknowledgements it sends.
#pragma once
#include <atomic>
#include <cstdint>

namespace devsim {

struct FaultPlan {
    int delayMs = 0;            // every reply waits this long
    unsigned dropEvery = 0;     // every Nth reply is not sent
    unsigned corruptEvery = 0;  // every Nth reply has one byte damaged
    unsigned garbleEvery = 0;   // every Nth reply has its check byte damaged
    unsigned closeAfter = 0;    // a TCP connection is closed after answering N requests
    unsigned nakEvery = 0;      // every Nth good frame received is refused with DLE NAK
    unsigned synEvery = 0;      // every Nth good frame received is refused with DLE SYN
    bool noAck = false;         // good frames are never acknowledged
};

// Counts replies and frames across all connections of the process, so that "every Nth" holds
// for a client that reconnects between requests.
class FaultState {
  public:
    enum Action { kSend, kDrop, kCorrupt, kGarble };
    enum FrameAction { kTake, kNak, kSyn };
    explicit FaultState(const FaultPlan& plan) : plan_(plan) {}
    const FaultPlan& plan() const { return plan_; }
    Action NextReply();
    // For each good frame the link receives: take it, or refuse it.
    FrameAction NextFrame();

  private:
    FaultPlan plan_;
    std::atomic<uint64_t> replies_{0};
    std::atomic<uint64_t> frames_{0};
};

}  // namespace devsim
