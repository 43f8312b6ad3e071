#include "tools/devsim/session.h"

#include "platform/wait.h"

namespace devsim {

namespace {

// Waits up to ms; true when the process is stopping.
bool Stopping(const platform::WakeUp& stop, int ms) {
    return stop.WaitSignalled(ms);
}

// Sends the whole frame, waiting while the channel is full. False when it failed or the
// process is stopping.
bool SendAll(Channel& ch, const std::vector<uint8_t>& frame, const platform::WakeUp& stop) {
    size_t sent = 0;
    while (sent < frame.size()) {
        long n = ch.Write(frame.data() + sent, frame.size() - sent);
        if (n < 0) return false;
        sent += static_cast<size_t>(n);
        if (sent == frame.size()) break;
        platform::WaitItem items[2] = {ch.WaitOn(false, true), platform::WaitItem::OnWake(stop)};
        if (platform::WaitAny(items, 2, 1000) < 0 || items[1].readable) return false;
    }
    return true;
}

}  // namespace

SessionEnd RunSession(Channel& ch, Framer& framer, FaultState& faults,
                      const platform::WakeUp& stop) {
    const FaultPlan& plan = faults.plan();
    unsigned requests = 0;
    std::vector<Exchange> exchanges;
    uint8_t buffer[512];
    for (;;) {
        int timeout = framer.Pending() && framer.SilenceMs() > 0 ? framer.SilenceMs() : -1;
        platform::WaitItem items[2] = {ch.WaitOn(true, false), platform::WaitItem::OnWake(stop)};
        if (platform::WaitAny(items, 2, timeout) < 0) return SessionEnd::kFailed;
        if (items[1].readable) return SessionEnd::kStopped;
        exchanges.clear();
        if (!items[0].readable) {
            framer.Silence(exchanges);
        } else {
            long n = ch.Read(buffer, sizeof buffer);
            if (n < 0) return SessionEnd::kPeerGone;
            // A hang-up with nothing to read on a serial line must not spin.
            if (n == 0 && items[0].failed && Stopping(stop, 100)) return SessionEnd::kStopped;
            framer.Receive(buffer, static_cast<size_t>(n), exchanges);
        }
        for (Exchange& ex : exchanges) {
            if (ex.link) {
                if (!SendAll(ch, ex.reply, stop)) return SessionEnd::kFailed;
                continue;
            }
            ++requests;
            ch.RequestDone();
            if (ex.reply.empty()) continue;
            FaultState::Action action = faults.NextReply();
            if (plan.delayMs > 0 && Stopping(stop, plan.delayMs)) return SessionEnd::kStopped;
            if (action == FaultState::kDrop) continue;
            if (action == FaultState::kCorrupt) framer.Corrupt(ex.reply);
            if (action == FaultState::kGarble) framer.Garble(ex.reply);
            if (!SendAll(ch, ex.reply, stop)) return SessionEnd::kFailed;
        }
        if (framer.Broken()) return SessionEnd::kFailed;
        if (ch.Closable() && plan.closeAfter && requests >= plan.closeAfter)
            return SessionEnd::kPeerGone;
    }
}

}  // namespace devsim
