#include "fieldbus/internal/serial_request.h"

namespace fieldbus {

MessageBuffer* TakeRequestBuffer(LinkHandle* h) {
    MessageBuffer* b = PoolTake();
    if (b) return b;
    SetErrorText(h, "Buffer shortage, try again");
    // Buffers stuck in this handle's queues go back so the next attempt can succeed.
    std::lock_guard<std::mutex> lock(h->lock);
    PoolGiveAll(&h->rxQueue);
    PoolGiveAll(&h->txQueue);
    return nullptr;
}

void SubmitRequest(LinkHandle* h, MessageBuffer* request) {
    {
        std::lock_guard<std::mutex> lock(h->lock);
        h->txQueue.Append(request);
    }
    if (h->kickWriter) h->kickWriter(h);
}

void DropQueuedReplies(LinkHandle* h) {
    std::lock_guard<std::mutex> lock(h->lock);
    PoolGiveAll(&h->rxQueue);
}

}  // namespace fieldbus
