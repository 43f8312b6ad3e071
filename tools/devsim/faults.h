// Faults a test can ask the simulator for, applied to reply frames after the framer built them.
#pragma once
#include <atomic>
#include <cstdint>

namespace devsim {

struct FaultPlan {
    int delayMs = 0;            // every reply waits this long
    unsigned dropEvery = 0;     // every Nth reply is not sent
    unsigned corruptEvery = 0;  // every Nth reply has one byte damaged
    unsigned closeAfter = 0;    // a TCP connection is closed after answering N requests
};

// Counts replies across all connections of the process, so that "every Nth" holds for a
// client that reconnects between requests.
class FaultState {
  public:
    enum Action { kSend, kDrop, kCorrupt };
    explicit FaultState(const FaultPlan& plan) : plan_(plan) {}
    const FaultPlan& plan() const { return plan_; }
    Action NextReply();

  private:
    FaultPlan plan_;
    std::atomic<uint64_t> replies_{0};
};

}  // namespace devsim
