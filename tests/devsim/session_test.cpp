// The session over a channel scripted in the test: what reaches the client, write by write.
#include "tools/devsim/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

using namespace devsim;

namespace {

// Hands over the reads it was given, one Read call each, and records every Write; once the
// script is done it signals the stop, so the session ends.
class ScriptedChannel : public Channel {
  public:
    ScriptedChannel(std::vector<std::vector<uint8_t>> reads, platform::WakeUp& stop)
        : reads_(std::move(reads)), stop_(stop) {
        ready_.Signal();  // always readable and writable: Read says when there is nothing
    }
    platform::WaitItem WaitOn(bool, bool) const override {
        return platform::WaitItem::OnWake(ready_);
    }
    long Read(uint8_t* buffer, size_t size) override {
        if (next_ == reads_.size()) {
            stop_.Signal();
            return 0;
        }
        const std::vector<uint8_t>& r = reads_[next_++];
        EXPECT_LE(r.size(), size);
        std::copy(r.begin(), r.end(), buffer);
        return static_cast<long>(r.size());
    }
    long Write(const uint8_t* data, size_t size) override {
        writes.push_back(ToHex(std::vector<uint8_t>(data, data + size)));
        return static_cast<long>(size);
    }
    bool Closable() const override { return true; }

    std::vector<std::string> writes;

  private:
    std::vector<std::vector<uint8_t>> reads_;
    size_t next_ = 0;
    platform::WakeUp ready_;
    platform::WakeUp& stop_;
};

// Two reads of holding register 1 (value 0x0011) with transaction ids 1 and 2.
const char* kTwoRequests = "0001 0000 0006 11 03 0000 0001 0002 0000 0006 11 03 0000 0001";
const char* kReplyOne = "0001 0000 0005 11 03 02 0011";
const char* kReplyTwo = "0002 0000 0005 11 03 02 0011";

std::vector<std::string> Serve(const FaultPlan& plan, const std::vector<uint8_t>& read) {
    Station station({17}, false, HandlerOptions{});
    station.units()[0].memory->holding[0] = 0x11;
    auto framer = MakeFramer(Protocol::kModbusTcp, station, 0);
    FaultState faults(plan);
    platform::WakeUp stop;
    ScriptedChannel channel({read}, stop);
    EXPECT_EQ(RunSession(channel, *framer, faults, stop, Protocol::kModbusTcp),
              SessionEnd::kStopped);
    return channel.writes;
}

// Requests that arrive together are answered together, in their order; a delayed reply holds
// back none of the replies before it, and a withheld one leaves the others whole.
TEST(Session, RepliesToOneReadLeaveInOneWriteUnlessDelayed) {
    const std::string one = ToHex(Hex(kReplyOne)), two = ToHex(Hex(kReplyTwo));
    EXPECT_EQ(Serve(FaultPlan{}, Hex(kTwoRequests)), std::vector<std::string>({one + two}));

    FaultPlan delayed;
    delayed.delayMs = 1;
    EXPECT_EQ(Serve(delayed, Hex(kTwoRequests)), std::vector<std::string>({one, two}));

    FaultPlan dropped;
    dropped.dropEvery = 2;
    EXPECT_EQ(Serve(dropped, Hex(kTwoRequests)), std::vector<std::string>({one}));
}

}  // namespace
