/*
 * Runs the request and reply loop of one connection or line: bytes read from a Channel go into the
 * Framer, which hands back exchanges with their replies ready, and these are written back in
 * order. On the way out a reply passes the shared FaultState, which can delay, withhold or alter
 * it. A side path feeds the simulator's trace while someone listens. The stop wake-up is part of
 * the waits, so a session held by a quiet peer, a full channel or an injected delay still ends
 * with the process.
 */
#include "tools/devsim/session.h"

#include <string>

#include "platform/wait.h"
#include "tools/devsim/simulator_trace.h"
#include "traffic/monotonic_clock.h"
#include "traffic/symax_cutter.h"
#include "traffic/symax_summary.h"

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
    // An empty frame counts as sent without touching the channel. The 1000 ms wait below is no
    // deadline: when it runs out the write is tried again, so a peer that stops reading holds the
    // session here until the channel fails or stop is signalled.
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

SessionEnd RunSession(Channel& ch, Framer& framer, FaultState& faults, const platform::WakeUp& stop,
                      Protocol protocol) {
    const FaultPlan& plan = faults.plan();
    unsigned requests = 0;
    std::vector<Exchange> exchanges;
    uint8_t buffer[512];
    traffic::Transport transport{};
    const bool traced = TraceTransport(protocol, &transport);
    std::vector<RefusedFrame> refused;
    // Sy/Max frames are cut from the bytes themselves, link characters included.
    traffic::SymaxCutter received, sending;
    // Sorts a piece from the cutter: a frame is judged by its checksum, a lone byte other than
    // 0xFE is noise, and the rest is recorded as received. So {0x41} is traced as dropped, {0x10,
    // 0x06} as received.
    auto traceReceived = [&](const std::vector<uint8_t>& f) {
        const bool isFrame = f.size() >= 2 && f[0] == 0x10 && f[1] == 0x01;
        traffic::DropReason reason = traffic::DropReason::kNone;
        if (isFrame && !traffic::symaxFrameGood(f, framer.CrcChecked()))
            reason =
                framer.CrcChecked() ? traffic::DropReason::kBadCrc : traffic::DropReason::kBadBcc;
        else if (f.size() == 1 && f[0] != 0xFE)
            reason = traffic::DropReason::kNoise;
        TraceFrame(transport,
                   reason == traffic::DropReason::kNone ? traffic::Direction::kReceived
                                                        : traffic::Direction::kDropped,
                   f, reason, traffic::kNoRoundTrip, "");
    };
    // What goes out: a Modbus reply frame whole; Sy/Max bytes cut into frames.
    auto traceSent = [&](const std::vector<uint8_t>& bytes, std::int64_t roundTrip,
                         const std::string& extra) {
        if (transport != traffic::Transport::kSymax) {
            TraceFrame(transport, traffic::Direction::kSent, bytes, traffic::DropReason::kNone,
                       roundTrip, extra);
            return;
        }
        auto emit = [&](const std::vector<uint8_t>& f) {
            TraceFrame(transport, traffic::Direction::kSent, f, traffic::DropReason::kNone,
                       traffic::kNoRoundTrip, extra);
        };
        for (uint8_t b : bytes)
            sending.add(b, framer.CrcChecked(), emit);
        sending.flush(emit);
    };
    for (;;) {
        // Asked anew on each pass, since listeners can come and go during a session; the sink
        // follows it, so refused frames are not collected for nobody.
        const bool tracing = traced && SimulatorTap().listening();
        framer.SetRefusedSink(tracing ? &refused : nullptr);
        // A silence limit applies only while the framer has something pending; if the wait then
        // ends without bytes, Silence below lets the framer act on the gap.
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
            if (tracing && transport == traffic::Transport::kSymax)
                for (long i = 0; i < n; ++i)
                    received.add(buffer[i], framer.CrcChecked(), traceReceived);
            framer.Receive(buffer, static_cast<size_t>(n), exchanges);
        }
        for (const RefusedFrame& r : refused)
            TraceFrame(transport, traffic::Direction::kDropped, r.bytes, r.reason,
                       traffic::kNoRoundTrip, "");
        refused.clear();
        for (Exchange& ex : exchanges) {
            // Link-level answers bypass the faults and the request count, and do not mark the
            // client as active.
            if (ex.link) {
                if (!SendAll(ch, ex.reply, stop)) return SessionEnd::kFailed;
                if (tracing) traceSent(ex.reply, traffic::kNoRoundTrip, "");
                continue;
            }
            // Taken before the injected delay, so the delay is part of the traced round trip: with
            // delayMs 200 it comes to at least about 200000 microseconds.
            const std::int64_t cameAt = traffic::MonotonicMicros();
            if (tracing && !ex.request.empty())
                TraceFrame(transport, traffic::Direction::kReceived, ex.request,
                           traffic::DropReason::kNone, traffic::kNoRoundTrip, "");
            ++requests;
            ch.RequestDone();
            // Without a reply NextReply is not called, so an unanswered request uses up no fault
            // action, though it has already counted towards closeAfter.
            if (ex.reply.empty()) continue;
            FaultState::Action action = faults.NextReply();
            if (plan.delayMs > 0 && Stopping(stop, plan.delayMs)) return SessionEnd::kStopped;
            std::string faultWords;
            if (tracing && plan.delayMs > 0)
                faultWords = "fault: delayed " + std::to_string(plan.delayMs) + " ms";
            // Joins the words into one list, such as "fault: delayed 200 ms, corrupted".
            auto addFault = [&](const char* words) {
                if (tracing)
                    faultWords += (faultWords.empty() ? "fault: " : ", ") + std::string(words);
            };
            if (action == FaultState::kDrop) {
                addFault("reply withheld");
                if (tracing)
                    TraceFrame(transport, traffic::Direction::kDropped, ex.reply,
                               traffic::DropReason::kNone, traffic::kNoRoundTrip, faultWords);
                continue;
            }
            if (action == FaultState::kCorrupt) {
                framer.Corrupt(ex.reply);
                addFault("corrupted");
            }
            if (action == FaultState::kGarble) {
                framer.Garble(ex.reply);
                addFault("garbled");
            }
            if (!SendAll(ch, ex.reply, stop)) return SessionEnd::kFailed;
            if (tracing) traceSent(ex.reply, traffic::MonotonicMicros() - cameAt, faultWords);
        }
        if (framer.Broken()) return SessionEnd::kFailed;
        // Tested after the whole batch: with closeAfter 3 and five requests in one read, five are
        // handled before the connection ends. The count can thus jump past the limit, hence >=.
        // Zero turns the fault off.
        if (ch.Closable() && plan.closeAfter && requests >= plan.closeAfter)
            return SessionEnd::kPeerGone;
    }
}

}  // namespace devsim
