// The wait of a serial request for its reply, and the process-wide countdown that bounds it.
#pragma once
#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

// Takes the next message of the receive queue, waiting up to `centiseconds` in 10 ms steps and
// calling the idle callback at every step. nullptr when nothing arrived.
MessageBuffer* WaitReply(LinkHandle* h, int centiseconds);

// The tick at which a request sent now has waited its reply timeout.
uint32_t ReplyDeadline(const LinkHandle* h);
// As WaitReply, up to a deadline from ReplyDeadline: a request that takes several messages
// (or discards some) still ends at its deadline, however many arrive.
MessageBuffer* WaitReplyUntil(LinkHandle* h, uint32_t deadline);

// Ends any wait in progress (a reader thread that saw a frame overflow or fall short).
void EndWaitCountdown();

// Appends a received message to the handle's receive queue and wakes a waiting caller.
// Called by reader threads without the handle lock held.
void QueueReply(LinkHandle* h, MessageBuffer* b);

}  // namespace fieldbus
