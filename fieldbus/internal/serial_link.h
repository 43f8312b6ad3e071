// What the link library needs of the serial driver: the port open with its reader/writer thread,
// line settings, and the writer kick. Implemented by the serial driver.
#pragma once
#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

// Opens the port for a handle whose kind, protocol and machines are set; starts its thread and
// adds three buffers to the pool. False (with nothing left running) when the port cannot open.
bool SerialAttach(LinkHandle* h, const char* portName);
// Stops the thread and closes the port.
void SerialDetach(LinkHandle* h);
// Sets the line; false when the port refused the settings (the line stays as it was).
bool SerialSetLine(LinkHandle* h, int baud, int parity, int stopBits, int dataBits);

// After a request timed out, its reply may still come, and nothing in an RTU or ASCII frame
// tells it from the reply to the next request of the same shape. So the next request waits
// until that reply has come and gone (bytes received since the timed-out request went out, then
// a frame gap of quiet) or until as long again as the timed-out request waited (twice the reply
// timeout after it went out; less after a wait that Escape or a broken frame ended early),
// whichever is first; what arrives meanwhile is dropped. The wait is part of the next request's
// own reply timeout: a request whose timeout runs out while it waits ends with no reply without
// going out, so a dead device still reports one timeout per reply timeout, not one per two.
// Only a reply more than twice the reply timeout late can still meet another request.
//
// Marks the request sent at `sentAt` as timed out now: at its deadline (tick) or, when its wait
// ended early, before it.
void SerialNoteTimeout(LinkHandle* h, uint32_t sentAt, uint32_t deadline);
// The wait above, up to the next request's deadline (tick). True when the request may go out;
// false when the deadline came first or the idle callback aborted (its text set). Returns true
// at once for a handle without a port.
bool SerialWaitLateReply(LinkHandle* h, uint32_t deadline);

}  // namespace fieldbus
