// Closing a connection with a reset instead of an orderly shutdown (peers in tests that
// disappear abruptly).
#pragma once

#include "platform/handles.h"

namespace platform {

void SocketAbortiveClose(Socket sock);

}  // namespace platform
