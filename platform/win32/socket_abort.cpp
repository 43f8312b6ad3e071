/*
 * Closes a socket so that unsent data is dropped and the peer sees a reset; an invalid socket is
 * left alone.
 */
#include "platform/socket_abort.h"

#include "platform/socket.h"
#include "platform/win32/windows_headers.h"

namespace platform {

void SocketAbortiveClose(Socket sock) {
    if (sock == kInvalidSocket) return;
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;  // close sends a reset
    setsockopt(static_cast<SOCKET>(sock), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
               sizeof l);
    SocketClose(sock);
}

}  // namespace platform
