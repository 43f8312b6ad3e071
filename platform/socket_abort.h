// Closing a connection with a reset instead of an orderly shutdown (peers in tests that
// disappear abruptly).
#pragma once

namespace platform {

void SocketAbortiveClose(int sock);

}  // namespace platform
