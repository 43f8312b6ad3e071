#include "tools/devsim/faults.h"

namespace devsim {

FaultState::Action FaultState::NextReply() {
    uint64_t n = ++replies_;
    if (plan_.dropEvery && n % plan_.dropEvery == 0) return kDrop;
    if (plan_.corruptEvery && n % plan_.corruptEvery == 0) return kCorrupt;
    return kSend;
}

}  // namespace devsim
