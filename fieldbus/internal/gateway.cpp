// The Gateway: a serial device that relays holding-register reads and writes to Sy/Max drops,
// driven by short text commands ("A" route, "R" read, "W" write), each ended by CR.
#include <cstdio>
#include <cstring>

#include "fieldbus/internal/gateway.h"
#include "fieldbus/internal/link_ops.h"
#include "fieldbus/internal/serial_request.h"
#include "fieldbus/internal/wait_reply.h"
#include "platform/tick.h"

namespace fieldbus {

namespace {

enum RxState { kRxIdle, kRxLine, kRxDiscard };
constexpr unsigned kHighestRegister = 8192;
constexpr uint16_t kNoRoute = 0xFFFF;

bool IsBareCr(const MessageBuffer* b) {
    return b->length == 1 && b->body[0] == '\r';
}

bool SameRoute(const Route& a, const Route& b) {
    if (a.count != b.count) return false;
    int n = a.count > kMaxRouteDrops ? kMaxRouteDrops : a.count;
    return std::memcmp(a.drops, b.drops, sizeof a.drops[0] * static_cast<size_t>(n)) == 0;
}

void ForgetRoute(LinkHandle* h) {
    h->lastGatewayRoute.count = kNoRoute;
}

// Queues a command; the text is set for the wait that follows.
void Send(LinkHandle* h, MessageBuffer* cmd, const char* waitText) {
    h->awaitingReply = 1;
    SubmitRequest(h, cmd);
    SetErrorText(h, "%s", waitText);
}

// The route is unknown at the start and after every failure, and so is the Gateway's input
// line: stray bytes without a CR would prefix the next command. A CR alone ends such a line;
// whatever the Gateway answers to it is dropped before the command goes out.
constexpr uint32_t kCleanLineWaitMs = 100;

bool StartOnCleanLine(LinkHandle* h) {
    MessageBuffer* cr = TakeRequestBuffer(h);
    if (!cr) return false;
    cr->body[0] = '\r';
    cr->length = 1;
    Send(h, cr, "No valid reply to A command");
    const uint32_t deadline = ReplyDeadline(h);
    const uint32_t quick = platform::TickMs() + kCleanLineWaitMs;
    const uint32_t until = static_cast<int32_t>(quick - deadline) < 0 ? quick : deadline;
    while (MessageBuffer* line = WaitReplyUntil(h, until))
        PoolGive(line);
    DropQueuedReplies(h);
    return true;
}

bool RouteCommand(LinkHandle* h) {
    if (SameRoute(h->route, h->lastGatewayRoute)) return true;
    if (!StartOnCleanLine(h)) return false;
    MessageBuffer* cmd = TakeRequestBuffer(h);
    if (!cmd) return false;
    h->lastGatewayRoute = h->route;
    int n = h->route.count > kMaxRouteDrops ? kMaxRouteDrops : h->route.count;
    size_t at = 0;
    cmd->body[at++] = 'A';
    for (int i = 0; i < n; ++i)
        at += static_cast<size_t>(std::snprintf(reinterpret_cast<char*>(cmd->body) + at,
                                                kBodySize - at, " %d", h->route.drops[i]));
    cmd->body[at++] = '\r';
    cmd->length = static_cast<uint16_t>(at);
    Send(h, cmd, "No valid reply to A command");
    // Lines other than the answer ("?") do not restart the wait: it ends at the deadline.
    const uint32_t deadline = ReplyDeadline(h);
    while (MessageBuffer* line = WaitReplyUntil(h, deadline)) {
        bool done = IsBareCr(line);
        PoolGive(line);
        if (done) return true;
    }
    return false;
}

// Reads the decimal numbers of a reply line into words; returns how many were read.
unsigned ParseNumbers(const MessageBuffer* line, unsigned count, uint16_t* words) {
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    unsigned n = 0;
    size_t at = 0, len = line->length;
    while (n < count && at < len && digit(line->body[at])) {
        uint32_t v = 0;
        while (at < len && digit(line->body[at]))
            v = v * 10 + (line->body[at++] - '0');
        words[n++] = static_cast<uint16_t>(v & 0xFFFF);
        while (at < len && !digit(line->body[at]) && line->body[at] != '\r')
            ++at;
    }
    return n;
}

int Read(LinkHandle* h, unsigned first, unsigned count, uint16_t* words) {
    if (count == 0) return 0;
    if (first + count - 1 > kHighestRegister) {
        SetErrorText(h, "Gateway can't read status portion");
        return 0;
    }
    MessageBuffer* cmd = TakeRequestBuffer(h);
    if (!cmd) return 0;
    if (!RouteCommand(h)) {
        PoolGive(cmd);
        return 0;
    }
    int len = std::snprintf(reinterpret_cast<char*>(cmd->body), kBodySize, "R %d %d\r",
                            static_cast<int>(first), static_cast<int>(count));
    cmd->length = static_cast<uint16_t>(len);
    Send(h, cmd, "No reply to R command");
    MessageBuffer* line = WaitReply(h, h->replyTimeout);
    h->awaitingReply = 0;
    if (!line) {
        ForgetRoute(h);
        return 0;
    }
    unsigned got = ParseNumbers(line, count, words);
    PoolGive(line);
    if (got == count) return static_cast<int>(count);
    SetErrorText(h, "Read reply too short");
    return 0;
}

int Write(LinkHandle* h, unsigned first, unsigned count, uint16_t* words, bool) {
    if (first + count - 1 > kHighestRegister) {
        SetErrorText(h, "Gateway can't write status portion");
        return 0;
    }
    MessageBuffer* cmd = TakeRequestBuffer(h);
    if (!cmd) return 0;
    // The command must fit one buffer: up to six characters a value, so about 40 values.
    char* text = reinterpret_cast<char*>(cmd->body);
    size_t at =
        static_cast<size_t>(std::snprintf(text, kBodySize, "W %d", static_cast<int>(first)));
    for (unsigned i = 0; i < count && at < kBodySize; ++i)
        at += static_cast<size_t>(std::snprintf(text + at, kBodySize - at, " %u", words[i]));
    if (at + 1 >= kBodySize) {
        PoolGive(cmd);
        SetErrorText(h, "Gateway write command too long");
        return 0;
    }
    text[at++] = '\r';
    cmd->length = static_cast<uint16_t>(at);
    if (!RouteCommand(h)) {
        PoolGive(cmd);
        return 0;
    }
    Send(h, cmd, "No valid reply to W command");
    const uint32_t deadline = ReplyDeadline(h);
    while (MessageBuffer* line = WaitReplyUntil(h, deadline)) {
        bool done = IsBareCr(line);
        PoolGive(line);
        if (done) return static_cast<int>(count);
        ForgetRoute(h);
    }
    h->awaitingReply = 0;
    ForgetRoute(h);
    return 0;
}

void EndLine(LinkHandle* h) {
    MessageBuffer* b = h->rxBuffer;
    h->rxBuffer = nullptr;
    b->length = h->rxCursor;
    QueueReply(h, b);
}

}  // namespace

void InstallGatewayLink(LinkHandle* h) {
    h->protocol = PROTO_GATEWAY;
    h->receiveHandler = GatewayReceiveByte;
    h->transmitSource = GatewayTransmitByte;
    h->endOfBurst = nullptr;
    h->readChunk = 258;
    h->writeChunk = 258;
    h->rxState = kRxIdle;
    h->lastGatewayRoute.count = kNoRoute;
}

void GatewayReceiveByte(LinkHandle* h, uint8_t byte) {
    uint8_t b = byte & 0x7F;
    if (h->rxState == kRxIdle) {
        if (!h->awaitingReply.load()) {
            h->rxState = b < 0x20 ? kRxIdle : kRxDiscard;
            return;
        }
        h->rxBuffer = PoolTake();
        if (!h->rxBuffer) {
            h->rxState = b < 0x20 ? kRxIdle : kRxDiscard;
            return;
        }
        h->rxCursor = 0;
        h->rxRoom = kMaxReceivedBody;
        h->rxState = kRxLine;
    }
    if (h->rxState == kRxDiscard) {
        if (b < 0x20) h->rxState = kRxIdle;
        return;
    }
    h->rxBuffer->body[h->rxCursor++] = b;
    --h->rxRoom;
    if (b < 0x20) {
        EndLine(h);
        h->rxState = kRxIdle;
    } else if (h->rxRoom == 0) {
        EndLine(h);  // an overlong line: keep what fits, drop the rest of it
        h->rxState = kRxDiscard;
    }
}

unsigned GatewayTransmitByte(LinkHandle* h) {
    for (;;) {
        if (!h->txBuffer) {
            std::lock_guard<std::mutex> lock(h->lock);
            h->txBuffer = h->txQueue.Take();
            h->txCursor = 0;
        }
        MessageBuffer* m = h->txBuffer;
        if (!m) return 256;
        if (h->txCursor < m->length) return m->body[h->txCursor++];
        PoolGive(m);
        h->txBuffer = nullptr;
    }
}

const LinkOps kGatewayOps = {Read,    Write,   nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr};

}  // namespace fieldbus
