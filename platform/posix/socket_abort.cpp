/*
 * Drops a connection at once: the linger option must be set before the close, and unsent data is
 * discarded.
 */
#include "platform/socket_abort.h"

#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace platform {

void SocketAbortiveClose(Socket socket) {
    if (socket == kInvalidSocket) return;
    const int sock = posix::Fd(socket);
    linger l{};
    l.l_onoff = 1;
    l.l_linger = 0;  // close sends a reset
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(sock);
}

}  // namespace platform
