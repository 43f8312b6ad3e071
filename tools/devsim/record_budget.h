// The limit on 6x records stored by one process: every unit's memory draws on one budget, so
// that no client can make the simulator grow without bound.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

namespace devsim {

// Enough for every record of 100 full files; a stored record costs about 50 bytes.
constexpr size_t kDefaultRecordLimit = 1000000;

class RecordBudget {
  public:
    explicit RecordBudget(size_t limit) : limit_(limit) {}
    RecordBudget(const RecordBudget&) = delete;
    RecordBudget& operator=(const RecordBudget&) = delete;

    // Takes n records; false, and nothing taken, when that would pass the limit.
    bool Take(size_t n);
    void Give(size_t n);
    size_t used() const { return used_; }
    size_t limit() const { return limit_; }
    // Called (on the refused request's thread) the first time a Take is refused after the
    // budget last had room, so that a full store is reported once and not once per request.
    // Set before any thread starts.
    std::function<void(size_t limit)> onFull;

  private:
    const size_t limit_;
    std::atomic<size_t> used_{0};
    std::atomic<bool> reported_{false};
};

}  // namespace devsim
