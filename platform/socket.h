// IPv4 TCP sockets. Errors are reported as errno values; SocketErrorKind sorts them into the
// classes that callers report on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

constexpr int kInvalidSocket = -1;

enum class SocketErrorKind {
    kWouldBlock,
    kFault,
    kNotSocket,
    kMessageSize,
    kNetworkDown,
    kNetworkReset,
    kConnectionAborted,
    kConnectionReset,
    kNotConnected,
    kTimedOut,
    kOther,
};

SocketErrorKind ClassifySocketError(int err);

// Resolves a host name to an IPv4 address in network byte order. Returns false if unknown.
bool ResolveHostIPv4(const char* host, uint32_t* addressNetOrder);

// Creates a TCP socket; returns kInvalidSocket and sets *err on failure.
int TcpSocket(int* err);
// Blocking connect to an IPv4 address (network order) and port (host order). 0 or errno.
int TcpConnect(int sock, uint32_t addressNetOrder, uint16_t port);
// Non-blocking connect: 0 when connected at once, EINPROGRESS when pending, else errno.
int TcpConnectStart(int sock, uint32_t addressNetOrder, uint16_t port);
// A blocking connect that gives up after timeoutMs: 0, the connect's errno, or ETIMEDOUT.
// The socket is left non-blocking.
int TcpConnectWithin(int sock, uint32_t addressNetOrder, uint16_t port, int timeoutMs);
// After a pending connect became writable: 0 or the connect's errno.
int TcpConnectResult(int sock);
int SetNonBlocking(int sock, bool on);
int SetNoDelay(int sock, bool on);
// Sends without ever raising SIGPIPE. Returns bytes sent, or -1 with *err set.
long SocketSend(int sock, const void* data, size_t len, int* err);
// Returns bytes received, 0 when the peer closed, or -1 with *err set.
long SocketRecv(int sock, void* data, size_t len, int* err);
void SocketShutdown(int sock);
void SocketClose(int sock);

// Listening socket bound to addr:port (addr "0.0.0.0" or dotted IPv4; port 0 picks one).
int TcpListen(const char* addr, uint16_t port, int backlog, int* err);
uint16_t SocketLocalPort(int sock);
// Accepts one connection; returns the new socket or kInvalidSocket with *err.
int TcpAccept(int listenSock, int* err);

}  // namespace platform
