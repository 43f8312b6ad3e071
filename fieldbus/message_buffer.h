// Message records that carry serial requests and replies between the caller and a reader
// thread, their first-in first-out queues, and the process-wide pool they come from.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fieldbus {

constexpr size_t kRouteAreaSize = 18;
constexpr size_t kBodySize = 264;
constexpr size_t kMaxReceivedBody = 263;

struct MessageBuffer {
    MessageBuffer* next = nullptr;
    uint16_t length = 0;
    uint8_t route[kRouteAreaSize] = {};  // Sy/Max encoded route; Modbus: slave address first
    uint8_t body[kBodySize] = {};
};

// A queue with head and tail. Not locked itself: callers hold the owning handle's lock (or use
// the pool functions, which lock the pool).
struct MessageQueue {
    MessageBuffer* head = nullptr;
    MessageBuffer* tail = nullptr;
    bool Empty() const { return head == nullptr; }
    void Append(MessageBuffer* b);
    MessageBuffer* Take();
};

// The pool only grows; every successful serial open adds three buffers.
void PoolAddBuffers(int count);
// nullptr when the pool is empty.
MessageBuffer* PoolTake();
void PoolGive(MessageBuffer* b);
// Returns every buffer of the queue to the pool.
void PoolGiveAll(MessageQueue* q);
// Buffers now free in the pool (for tests and diagnostics).
int PoolFreeCount();

}  // namespace fieldbus
