// Where frames are handed to whoever listens. A tap with no listener costs one relaxed atomic
// load: callers check listening() before they build a record. Listeners are called on the
// thread that saw the frame, one at a time; once detach() returns, the listener is not called
// again and may be destroyed.
#pragma once
#include <atomic>
#include <mutex>
#include <vector>

#include "traffic/frame_record.h"

namespace traffic {

class FrameListener {
  public:
    virtual ~FrameListener() = default;
    virtual void onFrame(const FrameRecord& record) = 0;
};

class FrameTap {
  public:
    bool listening() const noexcept { return listening_.load(std::memory_order_relaxed); }
    void attach(FrameListener* listener);
    void detach(FrameListener* listener);
    void publish(const FrameRecord& record);

  private:
    std::atomic<bool> listening_{false};
    std::mutex mutex_;
    std::vector<FrameListener*> listeners_;
};

}  // namespace traffic
