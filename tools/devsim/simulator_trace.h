// The simulator's side of the trace: every request it took or refused and every reply it sent,
// with the faults applied named in the summary, go to the listeners of one process-wide tap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/devsim/framer.h"
#include "traffic/frame_tap.h"

namespace devsim {

traffic::FrameTap& SimulatorTap();

// The transport a protocol's frames are traced as; false for those not traced.
bool TraceTransport(Protocol protocol, traffic::Transport* transport);

// One frame from the device's side, published now. roundTrip (a reply's time since its
// request came in) may be traffic::kNoRoundTrip.
void TraceFrame(traffic::Transport transport, traffic::Direction direction,
                const std::vector<uint8_t>& bytes, traffic::DropReason reason,
                std::int64_t roundTrip, std::string extra);

}  // namespace devsim
