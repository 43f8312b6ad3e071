/*
 * Keeps the list of listeners and hands each published frame to them in the order they were
 * attached.
 */
#include "traffic/frame_tap.h"

#include <algorithm>

namespace traffic {

void FrameTap::attach(FrameListener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
    listening_.store(true, std::memory_order_relaxed);
}

void FrameTap::detach(FrameListener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
    listening_.store(!listeners_.empty(), std::memory_order_relaxed);
}

// The lock is held during the calls, so detach waits for a running onFrame; onFrame must not call
// back into this tap, or it deadlocks.
void FrameTap::publish(const FrameRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (FrameListener* l : listeners_)
        l->onFrame(record);
}

}  // namespace traffic
