// The wait of a serial request for its reply, and the process-wide countdown that bounds it.
#pragma once
#include "fieldbus/link_handle.h"

namespace fieldbus {

// Takes the next message of the receive queue, waiting up to `centiseconds` in 10 ms steps and
// calling the idle callback at every step. nullptr when nothing arrived.
MessageBuffer* WaitReply(LinkHandle* h, int centiseconds);

// Ends any wait in progress (a reader thread that saw a frame overflow or fall short).
void EndWaitCountdown();

// Appends a received message to the handle's receive queue and wakes a waiting caller.
// Called by reader threads without the handle lock held.
void QueueReply(LinkHandle* h, MessageBuffer* b);

}  // namespace fieldbus
