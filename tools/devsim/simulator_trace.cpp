/*
 * Turns one frame seen by a session into a FrameRecord, stamped with the present time and the
 * device's side, and publishes it to the tap shared by the whole process.
 */
#include "tools/devsim/simulator_trace.h"

#include "traffic/monotonic_clock.h"

namespace devsim {

traffic::FrameTap& SimulatorTap() {
    // Built on the first call; C++ lets one thread build it while others calling at that moment
    // wait.
    static traffic::FrameTap tap;
    return tap;
}

bool TraceTransport(Protocol protocol, traffic::Transport* transport) {
    switch (protocol) {
        case Protocol::kModbusTcp:
            *transport = traffic::Transport::kModbusTcp;
            return true;
        case Protocol::kRtuOverTcp:
            *transport = traffic::Transport::kRtuOverTcp;
            return true;
        case Protocol::kRtu:
            *transport = traffic::Transport::kRtu;
            return true;
        case Protocol::kAscii:
            *transport = traffic::Transport::kAscii;
            return true;
        case Protocol::kSymax:
            *transport = traffic::Transport::kSymax;
            return true;
        default:
            // *transport keeps its old value here, so a caller must test the result before relying
            // on it.
            return false;
    }
}

void TraceFrame(traffic::Transport transport, traffic::Direction direction,
                const std::vector<uint8_t>& bytes, traffic::DropReason reason,
                std::int64_t roundTrip, std::string extra) {
    traffic::FrameRecord r;
    r.monotonicMicros = traffic::MonotonicMicros();
    r.direction = direction;
    r.transport = transport;
    r.side = traffic::Side::kDevice;
    r.bytes = bytes;
    r.dropReason = reason;
    r.roundTripMicros = roundTrip;
    r.extra = std::move(extra);
    SimulatorTap().publish(r);
}

}  // namespace devsim
