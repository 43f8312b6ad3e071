/*
 * Counts taken records against a fixed limit without a lock; Take retries with the fresh count
 * when another thread changes it first.
 */
#include "tools/devsim/record_budget.h"

namespace devsim {

bool RecordBudget::Take(size_t n) {
    size_t used = used_.load();
    do {
        if (n > limit_ || used > limit_ - n) {
            if (!reported_.exchange(true) && onFull) onFull(limit_);
            return false;
        }
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
}

void RecordBudget::Give(size_t n) {
    used_ -= n;
    reported_ = false;
}

}  // namespace devsim
