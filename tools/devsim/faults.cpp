/*
 * Counts replies and received frames and picks the fault, if any, that each one gets; a period of
 * 0 turns its fault off.
 */
#include "tools/devsim/faults.h"

namespace devsim {

FaultState::Action FaultState::NextReply() {
    // The count starts at 1, so dropEvery 3 drops replies 3, 6 and 9; where periods coincide, the
    // first test wins.
    uint64_t n = ++replies_;
    if (plan_.dropEvery && n % plan_.dropEvery == 0) return kDrop;
    if (plan_.corruptEvery && n % plan_.corruptEvery == 0) return kCorrupt;
    if (plan_.garbleEvery && n % plan_.garbleEvery == 0) return kGarble;
    return kSend;
}

FaultState::FrameAction FaultState::NextFrame() {
    uint64_t n = ++frames_;
    if (plan_.nakEvery && n % plan_.nakEvery == 0) return kNak;
    if (plan_.synEvery && n % plan_.synEvery == 0) return kSyn;
    return kTake;
}

}  // namespace devsim
