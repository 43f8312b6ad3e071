// IPv4 TCP sockets. Errors are system error codes (error_text.h); SocketErrorKind sorts them
// into the classes that callers report on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/handles.h"

namespace platform {

enum class SocketErrorKind {
    kWouldBlock,
    kFault,
    kNotSocket,
    kMessageSize,
    kNetworkDown,
    kNetworkReset,
    kConnectionAborted,
    kConnectionReset,
    kConnectionRefused,  // nothing listens at the address
    kHostUnreachable,    // no route to the host or its network
    kNotConnected,
    kTimedOut,
    kOther,
};

SocketErrorKind ClassifySocketError(int err);

// Resolves a host name to an IPv4 address in network byte order. Returns false if unknown.
bool ResolveHostIPv4(const char* host, uint32_t* addressNetOrder);

// Creates a TCP socket; returns kInvalidSocket and sets *err on failure.
Socket TcpSocket(int* err);
// Blocking connect to an IPv4 address (network order) and port (host order). 0 or an error.
int TcpConnect(Socket sock, uint32_t addressNetOrder, uint16_t port);
// Non-blocking connect: 0 when connected at once, an error of kind kInProgress when pending,
// else the error.
int TcpConnectStart(Socket sock, uint32_t addressNetOrder, uint16_t port);
// A blocking connect that gives up after timeoutMs: 0, the connect's error, or an error of
// kind kTimedOut. The socket is left non-blocking.
int TcpConnectWithin(Socket sock, uint32_t addressNetOrder, uint16_t port, int timeoutMs);
// After a pending connect became writable: 0 or the connect's error.
int TcpConnectResult(Socket sock);
int SetNonBlocking(Socket sock, bool on);
int SetNoDelay(Socket sock, bool on);
// Sends without ever raising SIGPIPE. Returns bytes sent, or -1 with *err set.
long SocketSend(Socket sock, const void* data, size_t len, int* err);
// Returns bytes received, 0 when the peer closed, or -1 with *err set.
long SocketRecv(Socket sock, void* data, size_t len, int* err);
void SocketShutdown(Socket sock);
void SocketClose(Socket sock);

// Listening socket bound to addr:port (addr "0.0.0.0" or dotted IPv4; port 0 picks one).
Socket TcpListen(const char* addr, uint16_t port, int backlog, int* err);
uint16_t SocketLocalPort(Socket sock);
// Accepts one connection; returns the new socket or kInvalidSocket with *err.
Socket TcpAccept(Socket listenSock, int* err);

// A socket opened by another library (a benchmark's peer), for waiting on it here.
Socket SocketFromDescriptor(std::intptr_t descriptor);
// Connected sockets to each other, for tests (loopback). False with *err on failure.
bool SocketPair(Socket pair[2], int* err);

}  // namespace platform
