// The common shape of a request on a serial handle: a buffer from the pool, the transmit queue,
// the wait for the reply.
#pragma once
#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

// A buffer for a request, or nullptr after a shortage (text set, queued buffers returned).
MessageBuffer* TakeRequestBuffer(LinkHandle* h);
// Queues the request and starts the writer when it is idle.
void SubmitRequest(LinkHandle* h, MessageBuffer* request);
// Returns every message waiting in the receive queue to the pool.
void DropQueuedReplies(LinkHandle* h);

}  // namespace fieldbus
