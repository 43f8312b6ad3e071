/*
 * Keeps message buffers in intrusive lists: the link is the buffer's own next field, so a buffer
 * can be in one queue at a time. The pool is such a queue behind its own mutex, with g_free kept
 * in step.
 */
#include "fieldbus/message_buffer.h"

#include <mutex>

namespace fieldbus {

void MessageQueue::Append(MessageBuffer* b) {
    b->next = nullptr;
    if (tail)
        tail->next = b;
    else
        head = b;
    tail = b;
}

MessageBuffer* MessageQueue::Take() {
    MessageBuffer* b = head;
    if (b) {
        head = b->next;
        // Without this, the next Append would link onto a buffer already handed out.
        if (!head) tail = nullptr;
        b->next = nullptr;
    }
    return b;
}

namespace {

// The pool is shared by the caller's thread and every reader thread of every handle.
std::mutex& PoolMutex() {
    static std::mutex m;
    return m;
}
MessageQueue g_pool;
int g_free = 0;

}  // namespace

void PoolAddBuffers(int count) {
    for (int i = 0; i < count; ++i)
        PoolGive(new MessageBuffer());
}

MessageBuffer* PoolTake() {
    std::lock_guard<std::mutex> lock(PoolMutex());
    MessageBuffer* b = g_pool.Take();
    if (b) --g_free;
    return b;
}

void PoolGive(MessageBuffer* b) {
    if (!b) return;
    // Only the length is reset; route and body keep their old bytes.
    b->length = 0;
    std::lock_guard<std::mutex> lock(PoolMutex());
    g_pool.Append(b);
    ++g_free;
}

void PoolGiveAll(MessageQueue* q) {
    while (MessageBuffer* b = q->Take())
        PoolGive(b);
}

int PoolFreeCount() {
    std::lock_guard<std::mutex> lock(PoolMutex());
    return g_free;
}

}  // namespace fieldbus
