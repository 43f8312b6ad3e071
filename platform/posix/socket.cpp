/*
 * Wraps IPv4 TCP sockets and local socket pairs, reporting failures as errno values that
 * ClassifySocketError sorts into portable kinds. A client takes a socket from TcpSocket and
 * connects it, either in one call or with TcpConnectStart, a wait for writability and
 * TcpConnectResult. A server goes through TcpListen and TcpAccept. Addresses travel in network
 * byte order and ports in host order. Sockets returned to the caller are the caller's to close.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/posix/descriptor.h"

namespace platform {

using posix::Fd;
using posix::ToSocket;

SocketErrorKind ClassifySocketError(int err) {
    switch (err) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
            return SocketErrorKind::kWouldBlock;
        case EFAULT:
            return SocketErrorKind::kFault;
        case ENOTSOCK:
        case EBADF:
            return SocketErrorKind::kNotSocket;
        case EMSGSIZE:
            return SocketErrorKind::kMessageSize;
        case ENETDOWN:
            return SocketErrorKind::kNetworkDown;
        case ENETRESET:
            return SocketErrorKind::kNetworkReset;
        case ECONNABORTED:
            return SocketErrorKind::kConnectionAborted;
        case ECONNRESET:
        case EPIPE:  // a send to a peer that reset is the same broken circuit
            return SocketErrorKind::kConnectionReset;
        case ECONNREFUSED:
            return SocketErrorKind::kConnectionRefused;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
            return SocketErrorKind::kHostUnreachable;
        case ENOTCONN:
            return SocketErrorKind::kNotConnected;
        case ETIMEDOUT:
            return SocketErrorKind::kTimedOut;
        default:
            return SocketErrorKind::kOther;
    }
}

// Takes the first IPv4 address only. On failure the output stays unwritten, and the resolver's own
// error code is not passed on.
bool ResolveHostIPv4(const char* host, uint32_t* addressNetOrder) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    *addressNetOrder = sin->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

Socket TcpSocket(int* err) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0 && err) *err = errno;
    return ToSocket(s);
}

// Only the port is converted here; the address must already be in network order.
static sockaddr_in MakeAddr(uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addressNetOrder;
    return sa;
}

int TcpConnect(Socket sock, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa = MakeAddr(addressNetOrder, port);
    int rc;
    do {
        rc = ::connect(Fd(sock), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (rc < 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

// Returns 0, the connect error, or ETIMEDOUT. The socket stays open and non-blocking afterwards,
// whatever the result.
int TcpConnectWithin(Socket sock, uint32_t addressNetOrder, uint16_t port, int timeoutMs) {
    SetNonBlocking(sock, true);
    int rc = TcpConnectStart(sock, addressNetOrder, port);
    if (rc != EINPROGRESS) return rc;
    pollfd p{Fd(sock), POLLOUT, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Recomputed on each pass, so interrupted waits do not extend the total. Fractions are
        // cut: with 0.6 ms left this is 0 and the call times out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return ETIMEDOUT;
        int n = ::poll(&p, 1, static_cast<int>(left));
        // Writable means the attempt has ended, not that it succeeded; the socket's pending error
        // decides.
        if (n > 0) return TcpConnectResult(sock);
        if (n < 0 && errno != EINTR) return errno;
    }
}

// On a non-blocking socket EINPROGRESS is the usual result and means the attempt goes on.
int TcpConnectStart(Socket sock, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa = MakeAddr(addressNetOrder, port);
    if (::connect(Fd(sock), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    return errno;
}

// Call it once the socket has become writable. Reading SO_ERROR also clears it, so a second call
// would return 0 after a failure.
int TcpConnectResult(Socket sock) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(Fd(sock), SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
    return err;
}

int SetNonBlocking(Socket sock, bool on) {
    int flags = fcntl(Fd(sock), F_GETFL, 0);
    if (flags < 0) return errno;
    // Changes one bit and writes the other status flags back as they were.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(Fd(sock), F_SETFL, flags) < 0 ? errno : 0;
}

int SetNoDelay(Socket sock, bool on) {
    // On turns off Nagle's algorithm, so small writes go out without waiting for earlier data to
    // be acknowledged.
    int v = on ? 1 : 0;
    return setsockopt(Fd(sock), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) < 0 ? errno : 0;
}

long SocketSend(Socket sock, const void* data, size_t len, int* err) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // could end the process. The count may be less than len.
        n = ::send(Fd(sock), data, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && err) *err = errno;
    return static_cast<long>(n);
}

// 0 means the peer has finished sending, when len is not 0. Unlike SerialRead, an empty
// non-blocking socket gives -1 with EAGAIN in err.
long SocketRecv(Socket sock, void* data, size_t len, int* err) {
    ssize_t n;
    do {
        n = ::recv(Fd(sock), data, len, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && err) *err = errno;
    return static_cast<long>(n);
}

// Ends traffic both ways but keeps the descriptor, so SocketClose is still needed.
void SocketShutdown(Socket sock) {
    if (sock != kInvalidSocket) ::shutdown(Fd(sock), SHUT_RDWR);
}

void SocketClose(Socket sock) {
    if (sock != kInvalidSocket) ::close(Fd(sock));
}

Socket TcpListen(const char* addr, uint16_t port, int backlog, int* err) {
    const Socket sock = TcpSocket(err);
    if (sock == kInvalidSocket) return kInvalidSocket;
    const int s = Fd(sock);
    int one = 1;
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = MakeAddr(0, port);
    // Accepts dotted IPv4 text only; a host name gives EINVAL. The 0 passed to MakeAddr is
    // replaced here.
    if (inet_pton(AF_INET, addr, &sa.sin_addr) != 1) {
        if (err) *err = EINVAL;
        ::close(s);
        return kInvalidSocket;
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(s, backlog) < 0) {
        if (err) *err = errno;
        ::close(s);
        return kInvalidSocket;
    }
    return sock;
}

// Tells which port the system chose when TcpListen was given port 0. A result of 0 means failure.
uint16_t SocketLocalPort(Socket sock) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(Fd(sock), reinterpret_cast<sockaddr*>(&sa), &len) < 0) return 0;
    return ntohs(sa.sin_port);
}

Socket TcpAccept(Socket listenSock, int* err) {
    int s;
    do {
        // On Linux the new socket does not inherit O_NONBLOCK from the listener, so it starts out
        // blocking.
        s = ::accept4(Fd(listenSock), nullptr, nullptr, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) {
        if (err) *err = errno;
        return kInvalidSocket;
    }
    return ToSocket(s);
}

Socket SocketFromDescriptor(std::intptr_t descriptor) {
    return ToSocket(static_cast<int>(descriptor));
}

// Two connected ends, each readable and writable. On failure pair is left unwritten.
bool SocketPair(Socket pair[2], int* err) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        if (err) *err = errno;
        return false;
    }
    pair[0] = ToSocket(fds[0]);
    pair[1] = ToSocket(fds[1]);
    return true;
}

}  // namespace platform
