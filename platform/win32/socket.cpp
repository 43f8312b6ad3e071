/*
 * Provides TCP over IPv4 on top of Winsock, from resolving a host and connecting or listening
 * through to sending, receiving and closing. Failures come back as Winsock codes, either as the
 * return value or through an optional err pointer, and ClassifySocketError reduces them to kinds.
 * Sockets are made by TcpSocket or TcpAccept and should end in SocketClose, which also drops the
 * mode record that SetNonBlocking keeps.
 */
#include "platform/socket.h"

#include <chrono>
#include <climits>

#include "platform/win32/socket_state.h"

namespace platform {

namespace {

SOCKET Native(Socket s) {
    return static_cast<SOCKET>(s);
}

Socket Wrap(SOCKET s) {
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<Socket>(s);
}

// The address is already in network byte order and is stored as it is; the port is in host order
// and is converted here.
sockaddr_in MakeAddr(uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addressNetOrder;
    return sa;
}

// Winsock takes lengths as int. A longer buffer is cut to INT_MAX, so the caller has to go by the
// returned count and not assume that everything was moved.
int ClampLength(size_t len) {
    return len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len);
}

}  // namespace

SocketErrorKind ClassifySocketError(int err) {
    switch (err) {
        case WSAEWOULDBLOCK:
        // Neither code means that the connection is broken, so both tell the caller to try again.
        case WSAEINTR:
            return SocketErrorKind::kWouldBlock;
        case WSAEFAULT:
            return SocketErrorKind::kFault;
        case WSAENOTSOCK:
        case WSAEBADF:
        case ERROR_INVALID_HANDLE:
            return SocketErrorKind::kNotSocket;
        case WSAEMSGSIZE:
            return SocketErrorKind::kMessageSize;
        case WSAENETDOWN:
            return SocketErrorKind::kNetworkDown;
        case WSAENETRESET:
            return SocketErrorKind::kNetworkReset;
        case WSAECONNABORTED:
            return SocketErrorKind::kConnectionAborted;
        case WSAECONNRESET:
        case WSAESHUTDOWN:  // a send after the circuit broke
            return SocketErrorKind::kConnectionReset;
        case WSAECONNREFUSED:
            return SocketErrorKind::kConnectionRefused;
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAEHOSTDOWN:
            return SocketErrorKind::kHostUnreachable;
        case WSAENOTCONN:
            return SocketErrorKind::kNotConnected;
        case WSAETIMEDOUT:
        case ERROR_TIMEOUT:
            return SocketErrorKind::kTimedOut;
        default:
            return SocketErrorKind::kOther;
    }
}

// Gives the first IPv4 address found; the output is written only on success. A dotted address is
// accepted as well as a name.
bool ResolveHostIPv4(const char* host, uint32_t* addressNetOrder) {
    if (!EnsureWinsock()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    // The cast holds because the hints restrict the results to AF_INET. The address must be copied
    // out before the list is freed.
    const auto* sin = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    *addressNetOrder = sin->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

Socket TcpSocket(int* err) {
    if (!EnsureWinsock()) {
        if (err) *err = WSANOTINITIALISED;
        return kInvalidSocket;
    }
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        if (err) *err = WSAGetLastError();
        return kInvalidSocket;
    }
    // Programs started later (a peer in a test) must not inherit it.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return Wrap(s);
}

// On a blocking socket this waits as long as the system's own connect timeout; TcpConnectWithin
// sets a limit.
int TcpConnect(Socket sock, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa = MakeAddr(addressNetOrder, port);
    if (::connect(Native(sock), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    return WSAGetLastError();
}

int TcpConnectStart(Socket sock, uint32_t addressNetOrder, uint16_t port) {
    sockaddr_in sa = MakeAddr(addressNetOrder, port);
    if (::connect(Native(sock), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    int err = WSAGetLastError();
    // Winsock reports a pending non-blocking connect as "would block".
    return err == WSAEWOULDBLOCK ? WSAEINPROGRESS : err;
}

// Returns 0 once connected, otherwise an error code. The socket is switched to non-blocking for
// the attempt and is not switched back, so a caller that wants blocking I/O must reset it.
int TcpConnectWithin(Socket sock, uint32_t addressNetOrder, uint16_t port, int timeoutMs) {
    SetNonBlocking(sock, true);
    int rc = TcpConnectStart(sock, addressNetOrder, port);
    // Either connected at once or failed at once; only a pending connect needs the wait.
    if (rc != WSAEINPROGRESS) return rc;
    // A fixed deadline on the steady clock keeps the total wait bounded however often the loop
    // runs, and changes to the system time do not affect it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return WSAETIMEDOUT;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(Native(sock), &writable);
        // Winsock reports a failed connect in the exception set, not the writable one; without
        // this a refused connection would look like a timeout.
        FD_SET(Native(sock), &failed);
        // Splits the milliseconds into seconds and microseconds: 2500 left gives 2 and 500000.
        timeval tv{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
        int n = ::select(0, nullptr, &writable, &failed, &tv);
        // Ready means only that the attempt has ended; the socket's pending error tells whether it
        // succeeded.
        if (n > 0) return TcpConnectResult(sock);
        if (n < 0) return WSAGetLastError();
    }
}

// Reads the outcome of a connect begun by TcpConnectStart, 0 meaning connected. It is meaningful
// only after a wait has shown the socket ready, as an attempt still under way has no error to
// report.
int TcpConnectResult(Socket sock) {
    int err = 0;
    int len = sizeof err;
    if (getsockopt(Native(sock), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0)
        return WSAGetLastError();
    return err;
}

int SetNonBlocking(Socket sock, bool on) {
    u_long mode = on ? 1 : 0;
    if (ioctlsocket(Native(sock), FIONBIO, &mode) != 0) return WSAGetLastError();
    // Winsock has no call that reads the mode back, so it is noted here, and only after the change
    // has succeeded.
    NoteNonBlocking(Native(sock), on);
    return 0;
}

int SetNoDelay(Socket sock, bool on) {
    BOOL v = on ? TRUE : FALSE;
    return setsockopt(Native(sock), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v),
                      sizeof v) != 0
               ? WSAGetLastError()
               : 0;
}

// May send less than asked, above all on a non-blocking socket; the caller sends the rest.
long SocketSend(Socket sock, const void* data, size_t len, int* err) {
    int n = ::send(Native(sock), static_cast<const char*>(data), ClampLength(len), 0);
    if (n == SOCKET_ERROR) {
        if (err) *err = WSAGetLastError();
        return -1;
    }
    return n;
}

// A result of 0 for a non-empty buffer means that the peer has closed its sending side; -1 is an
// error, which includes "would block".
long SocketRecv(Socket sock, void* data, size_t len, int* err) {
    int n = ::recv(Native(sock), static_cast<char*>(data), ClampLength(len), 0);
    if (n == SOCKET_ERROR) {
        if (err) *err = WSAGetLastError();
        return -1;
    }
    return n;
}

// Ends both directions but keeps the handle, which still has to go through SocketClose.
void SocketShutdown(Socket sock) {
    if (sock != kInvalidSocket) ::shutdown(Native(sock), SD_BOTH);
}

void SocketClose(Socket sock) {
    if (sock == kInvalidSocket) return;
    // Done before the close, because Winsock may give the same handle value to a new socket as
    // soon as this one is gone.
    ForgetSocket(Native(sock));
    ::closesocket(Native(sock));
}

Socket TcpListen(const char* addr, uint16_t port, int backlog, int* err) {
    Socket s = TcpSocket(err);
    if (s == kInvalidSocket) return kInvalidSocket;
    // Winsock lets another socket take over a port bound with SO_REUSEADDR; this forbids it.
    BOOL one = TRUE;
    setsockopt(Native(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof one);
    sockaddr_in sa = MakeAddr(0, port);
    if (inet_pton(AF_INET, addr, &sa.sin_addr) != 1) {
        if (err) *err = WSAEINVAL;
        SocketClose(s);
        return kInvalidSocket;
    }
    if (::bind(Native(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(Native(s), backlog) != 0) {
        if (err) *err = WSAGetLastError();
        SocketClose(s);
        return kInvalidSocket;
    }
    return s;
}

// Tells which port the system picked after a bind to port 0, as SocketPair needs. The result is in
// host order, and 0 stands for failure.
uint16_t SocketLocalPort(Socket sock) {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (getsockname(Native(sock), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
    return ntohs(sa.sin_port);
}

Socket TcpAccept(Socket listenSock, int* err) {
    SOCKET s = ::accept(Native(listenSock), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        if (err) *err = WSAGetLastError();
        return kInvalidSocket;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Winsock copies the listener's mode; an accepted socket starts blocking, as elsewhere.
    u_long mode = 0;
    ioctlsocket(s, FIONBIO, &mode);
    return Wrap(s);
}

Socket SocketFromDescriptor(std::intptr_t descriptor) {
    return static_cast<Socket>(descriptor);
}

// Builds a connected pair from a loopback listener that lives only for this call. Both ends are
// set on success, and both stay kInvalidSocket on failure.
bool SocketPair(Socket pair[2], int* err) {
    pair[0] = pair[1] = kInvalidSocket;
    Socket listener = TcpListen("127.0.0.1", 0, 1, err);
    if (listener == kInvalidSocket) return false;
    uint32_t loopback = htonl(INADDR_LOOPBACK);
    Socket a = TcpSocket(err);
    // The connect can finish before the accept below because the listener's backlog holds the
    // connection, so one thread can do both in turn.
    int rc = a == kInvalidSocket ? -1 : TcpConnect(a, loopback, SocketLocalPort(listener));
    if (rc != 0) {
        // A value of -1 means that TcpSocket failed and has already filled in err; only a real
        // connect error is copied.
        if (rc > 0 && err) *err = rc;
        SocketClose(a);
        SocketClose(listener);
        return false;
    }
    Socket b = TcpAccept(listener, err);
    SocketClose(listener);
    if (b == kInvalidSocket) {
        SocketClose(a);
        return false;
    }
    pair[0] = a;
    pair[1] = b;
    return true;
}

}  // namespace platform
