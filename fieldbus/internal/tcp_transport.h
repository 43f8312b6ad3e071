// The TCP transport of the Modbus TCP kinds: open, the frame readers, socket errors with
// reconnect, close. Everything runs on the caller's thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

constexpr size_t kMbapBufferSize = 260;  // the largest Modbus TCP frame
constexpr size_t kRtuReplyBufferSize = 264;

LinkHandle* OpenTcpHandle(const char* host, unsigned tcpPort, int unit, uint32_t kind);
void CloseTcp(LinkHandle* h);

// Discards whatever is waiting on the socket.
void DrainSocket(LinkHandle* h);
// Sends the whole frame; on failure the socket error text (prefix "Send ") is set.
bool SendFrame(LinkHandle* h, const uint8_t* frame, size_t len);
// The tick at which a request sent now has waited its reply timeout.
uint32_t TcpReplyDeadline(const LinkHandle* h);
// One complete MBAP frame into buf (kMbapBufferSize bytes) before the deadline; returns its
// length or 0 with a text.
size_t ReceiveMbapFrame(LinkHandle* h, uint8_t* buf, uint32_t deadline);
// One complete RTU reply frame into buf (kRtuReplyBufferSize bytes); returns its length or 0.
size_t ReceiveRtuFrame(LinkHandle* h, uint8_t* buf, uint32_t deadline);
// Closes the connection and opens a new one to the same peer, within the connect limit; a
// failed connect shows in the next request's error. Nothing sent on the old connection can
// arrive on the new one.
void ReconnectTcp(LinkHandle* h);
// Sets the text for a socket error and reconnects after the errors that mean the circuit is
// gone. `prefix` is "Send " or "Recv ".
void SocketError(const char* prefix, LinkHandle* h, int err);

}  // namespace fieldbus
