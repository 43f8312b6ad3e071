// What Winsock does not tell: whether it was started, and which sockets the program made
// non-blocking (Winsock can set that mode but not report it, and an event-driven wait changes
// it, so the wait puts back what is recorded here).
#pragma once
#include "platform/win32/windows_headers.h"

namespace platform {

// Starts Winsock once for the process; false when it cannot start.
bool EnsureWinsock();

void NoteNonBlocking(SOCKET s, bool on);
bool IsNonBlocking(SOCKET s);
void ForgetSocket(SOCKET s);

}  // namespace platform
