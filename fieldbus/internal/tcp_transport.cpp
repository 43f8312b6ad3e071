#include "fieldbus/internal/tcp_transport.h"

#include <algorithm>
#include <cctype>

#include "fieldbus/link_tap.h"
#include "fieldbus/link_types.h"
#include "fieldbus/modbus_wire.h"
#include "platform/error_text.h"
#include "platform/socket.h"
#include "platform/tick.h"
#include "platform/wait.h"

namespace fieldbus {

namespace {

// Reads "%u.%u.%u.%u" the way a C library scanf does (a number too large for 32 bits saturates);
// each number is kept to its low 8 bits.
bool ParseDottedQuad(const char* text, uint32_t* addressNetOrder) {
    uint8_t parts[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') return false;
            ++p;
        }
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '+') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        uint64_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + static_cast<unsigned>(*p++ - '0');
            if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull + 1;  // saturate, keep reading digits
        }
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
        parts[i] = static_cast<uint8_t>(v & 0xFF);
    }
    // Network order is the four numbers in order in memory.
    *addressNetOrder = static_cast<uint32_t>(parts[0]) | (static_cast<uint32_t>(parts[1]) << 8) |
                       (static_cast<uint32_t>(parts[2]) << 16) |
                       (static_cast<uint32_t>(parts[3]) << 24);
    return true;
}

// A connect that the peer neither accepts nor refuses (a full backlog, a host that drops the
// packets) would wait for the system's own limit of minutes: it is bounded by this, or by the
// reply timeout when that is longer.
constexpr uint32_t kConnectLimitMs = 3000;

// Connects the handle's socket within the limit, calling the idle callback every 10 ms step so
// that the user can abort it. Leaves the socket non-blocking. True when connected.
bool ConnectWithin(LinkHandle* h, uint32_t address, uint16_t port) {
    platform::SetNonBlocking(h->sock, true);
    int rc = platform::TcpConnectStart(h->sock, address, port);
    if (rc == 0) return true;
    if (platform::ClassifyError(rc) != platform::ErrorKind::kInProgress) return false;
    const uint32_t limit = std::max<uint32_t>(kConnectLimitMs, 10u * h->replyTimeout);
    const uint32_t start = platform::TickMs();
    for (;;) {
        platform::WaitItem item = platform::WaitItem::OnSocket(h->sock, false, true);
        if (platform::WaitAny(&item, 1, 10) > 0) return platform::TcpConnectResult(h->sock) == 0;
        if (platform::TickMs() - start >= limit) return false;
        if (!CallIdle(h)) return false;
    }
}

// Bytes a frame needs in all, from what has arrived so far. Returns the current target, which
// grows as headers arrive; kFrameTooLarge when the frame cannot fit the buffer, kFrameMalformed
// when its header cannot be a reply.
using FrameSizer = size_t (*)(const uint8_t* buf, size_t got);
constexpr size_t kFrameTooLarge = 0;
constexpr size_t kFrameMalformed = static_cast<size_t>(-1);

size_t MbapSize(const uint8_t* buf, size_t got) {
    if (got < 6) return 6;
    const size_t length = Get16(buf + 4);
    // A reply holds at least the unit and a function code.
    if (length < 2) return kFrameMalformed;
    size_t want = 6 + length;
    return want > kMbapBufferSize ? kFrameTooLarge : want;
}

// An RTU reply ends where its function code and byte count say, as a serial master sees it.
// A function this library never sends has no known size: it ends when the line goes quiet.
constexpr size_t kRtuUnknownSize = kRtuReplyBufferSize;

size_t RtuSize(const uint8_t* buf, size_t got) {
    if (got < 2) return 2;
    const unsigned pdu = ReplyPduLength(buf + 1, static_cast<unsigned>(got - 1));
    if (pdu == 0) return got + 1;  // the byte count is next
    if (pdu == kUnknownReplyLength) return kRtuUnknownSize;
    return 1 + static_cast<size_t>(pdu) + 2;  // address, PDU, CRC
}

// Milliseconds from now until the deadline; 0 once it has passed.
int MsLeft(uint32_t deadline) {
    const int32_t left = static_cast<int32_t>(deadline - platform::TickMs());
    return left > 0 ? left : 0;
}

// The reader loop shared by both framings: receive what is missing and call the idle callback
// every 10 ms step, until the frame is complete or the request's deadline has passed, however
// the bytes trickle in. A frame whose size cannot be known (quietEnds) ends when a step brings
// nothing. The idle callback's abort ends the wait at once.
size_t ReceiveFrame(LinkHandle* h, uint8_t* buf, size_t cap, FrameSizer sizer, bool quietEnds,
                    uint32_t deadline) {
    size_t got = 0;
    size_t want = sizer(buf, 0);
    bool closed = false;
    for (;;) {
        int err = 0;
        long n = platform::SocketRecv(h->sock, buf + got, want - got, &err);
        if (n < 0) {
            if (platform::ClassifySocketError(err) != platform::SocketErrorKind::kWouldBlock) {
                SocketError("Recv ", h, err);
                return 0;
            }
            n = 0;
        } else if (n == 0) {
            closed = true;  // the peer closed: nothing more will come, the timeout runs out
        }
        if (n == 0 && quietEnds && want == kRtuUnknownSize && got >= 4) return got;
        if (!CallIdle(h)) {
            SetErrorText(h, "Application idle abort");
            return 0;
        }
        got += static_cast<size_t>(n);
        want = sizer(buf, got);
        if (want == kFrameMalformed) {
            TapDropped(h, buf, got, traffic::DropReason::kNoise);
            SetErrorText(h, "Recv Reply header is not a Modbus reply");
            return 0;
        }
        if (want == kFrameTooLarge || want > cap) {
            TapDropped(h, buf, got, traffic::DropReason::kTooLong);
            SetErrorText(h, "Recv Reply message too large");
            return 0;
        }
        if (got >= want) return got;
        const int left = MsLeft(deadline);
        if (left == 0) {
            TapDropped(h, buf, got, traffic::DropReason::kIncomplete);
            SetErrorText(h, "Reply timeout");
            return 0;
        }
        // Wait up to one 10 ms step for more; a closed socket would wake at once, so it sleeps.
        const int step = left < 10 ? left : 10;
        if (closed)
            platform::SleepMs(step);
        else
            platform::WaitReadable(h->sock, step);
    }
}

}  // namespace

LinkHandle* OpenTcpHandle(const char* host, unsigned tcpPort, int unit, uint32_t kind) {
    auto* h = new LinkHandle();
    h->route.count = static_cast<uint16_t>(unit);
    h->kind = kind;
    h->transaction = static_cast<uint16_t>(platform::TimeOfDaySeconds() & 0xFFFF);
    int err = 0;
    h->sock = platform::TcpSocket(&err);
    if (h->sock == platform::kInvalidSocket) {
        delete h;
        return nullptr;
    }
    uint32_t address = 0;
    if (!ParseDottedQuad(host, &address) && !platform::ResolveHostIPv4(host, &address)) {
        platform::SocketClose(h->sock);
        delete h;
        return nullptr;
    }
    h->peerAddress = address;
    h->peerPort = static_cast<uint16_t>(tcpPort);
    h->replyTimeout = 500;
    if (!ConnectWithin(h, address, h->peerPort)) {
        platform::SocketClose(h->sock);
        delete h;
        return nullptr;
    }
    platform::SetNoDelay(h->sock, true);
    h->magic = kLinkMagic;
    return h;
}

void CloseTcp(LinkHandle* h) {
    if (h->sock == platform::kInvalidSocket) return;
    platform::SocketShutdown(h->sock);
    platform::SocketClose(h->sock);
    h->sock = platform::kInvalidSocket;
}

void DrainSocket(LinkHandle* h) {
    uint8_t scratch[256];
    int err = 0;
    long n;
    // Whatever waits here answers a request that stopped waiting for it.
    while ((n = platform::SocketRecv(h->sock, scratch, sizeof scratch, &err)) > 0)
        TapDropped(h, scratch, static_cast<size_t>(n), traffic::DropReason::kLateReply);
}

bool SendFrame(LinkHandle* h, const uint8_t* frame, size_t len) {
    size_t sent = 0;
    unsigned steps = h->replyTimeout;
    while (sent < len) {
        int err = 0;
        long n = platform::SocketSend(h->sock, frame + sent, len - sent, &err);
        if (n < 0) {
            if (platform::ClassifySocketError(err) != platform::SocketErrorKind::kWouldBlock) {
                SocketError("Send ", h, err);
                return false;
            }
            n = 0;
        }
        sent += static_cast<size_t>(n);
        if (sent < len) {
            // The socket buffer is full: wait for room, in the same 10 ms steps as a receive.
            if (steps-- == 0) {
                SocketError("Send ", h, platform::ErrorCodeFor(platform::ErrorKind::kTimedOut));
                return false;
            }
            platform::WaitItem item = platform::WaitItem::OnSocket(h->sock, false, true);
            platform::WaitAny(&item, 1, 10);
        }
    }
    return true;
}

void ReconnectTcp(LinkHandle* h) {
    h->replyMayBeLate = false;  // a late reply stays on the old connection
    platform::SocketShutdown(h->sock);
    platform::SocketClose(h->sock);
    int err = 0;
    h->sock = platform::TcpSocket(&err);
    if (h->sock == platform::kInvalidSocket) return;
    // A failed connect shows in the next request's error; the bound keeps a dead peer from
    // holding the caller here.
    (void)ConnectWithin(h, h->peerAddress, h->peerPort);
    platform::SetNoDelay(h->sock, true);
}

uint32_t TcpReplyDeadline(const LinkHandle* h) {
    return platform::TickMs() + 10u * h->replyTimeout;
}

size_t ReceiveMbapFrame(LinkHandle* h, uint8_t* buf, uint32_t deadline) {
    return ReceiveFrame(h, buf, kMbapBufferSize, MbapSize, false, deadline);
}

size_t ReceiveRtuFrame(LinkHandle* h, uint8_t* buf, uint32_t deadline) {
    return ReceiveFrame(h, buf, kRtuReplyBufferSize, RtuSize, true, deadline);
}

void SocketError(const char* prefix, LinkHandle* h, int err) {
    using K = platform::SocketErrorKind;
    const char* text = nullptr;
    bool reconnect = false;
    switch (platform::ClassifySocketError(err)) {
        case K::kFault:
            text = "Buffer overflow or protection fault";
            break;
        case K::kNotSocket:
            text = "Handle corruption S";
            break;
        case K::kMessageSize:
            text = "Reply message too large";
            break;
        case K::kNetworkDown:
            text = "The network subsystem has failed";
            break;
        case K::kNetworkReset:
            text = "Connection broken by keep-alive failure";
            reconnect = true;
            break;
        case K::kConnectionAborted:
            text = "Circuit terminated by time-out or failure";
            reconnect = true;
            break;
        case K::kConnectionReset:
            text = "Circuit reset by peer";
            reconnect = true;
            break;
        case K::kNotConnected:
            text = "The socket is not connected";
            reconnect = true;
            break;
        case K::kTimedOut:
            text = "Connection dropped by network or peer failure";
            reconnect = true;
            break;
        default:
            break;
    }
    if (text)
        SetErrorText(h, "%s%s", prefix, text);
    else
        SetErrorText(h, "%s WINSOCK error %d", prefix, err);
    if (reconnect) ReconnectTcp(h);
}

}  // namespace fieldbus
