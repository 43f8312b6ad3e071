// A serial handle without a port: the writer kick hands each request to the test and queues the
// reply the test scripted, so the request/reply checks run on their own.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "fieldbus/internal/link_handle.h"
#include "fieldbus/internal/wait_reply.h"
#include "fieldbus/link.h"

namespace fakeserial {

using Bytes = std::vector<uint8_t>;

inline Bytes g_lastRequest;          // first route byte (the slave address), then the body
inline Bytes g_lastRoute;            // the whole route area of the last request
inline std::deque<Bytes> g_replies;  // each: first route byte, then the body; empty: no reply
// Route area of replies on Sy/Max handles (the encoded route "01").
inline Bytes g_replyRoute = {'0', '1', 0xFF, 0xFF};

inline void Kick(fieldbus::LinkHandle* h) {
    fieldbus::MessageBuffer* req;
    {
        std::lock_guard<std::mutex> lock(h->lock);
        req = h->txQueue.Take();
    }
    if (!req) return;
    g_lastRequest.assign(1, req->route[0]);
    g_lastRequest.insert(g_lastRequest.end(), req->body, req->body + req->length);
    g_lastRoute.assign(req->route, req->route + fieldbus::kRouteAreaSize);
    fieldbus::PoolGive(req);
    if (g_replies.empty()) return;
    Bytes r = g_replies.front();
    g_replies.pop_front();
    if (r.empty()) return;
    fieldbus::MessageBuffer* b = fieldbus::PoolTake();
    if (!b) return;
    b->route[0] = r[0];
    if (h->kind == fieldbus::LINK_SYMAX)
        std::copy(g_replyRoute.begin(), g_replyRoute.end(), b->route);
    b->length = static_cast<uint16_t>(r.size() - 1);
    std::copy(r.begin() + 1, r.end(), b->body);
    fieldbus::QueueReply(h, b);
}

inline fieldbus::LinkHandle* MakeHandle(uint32_t kind, int slave) {
    auto* h = new fieldbus::LinkHandle();
    h->magic = fieldbus::kLinkMagic;
    h->kind = kind;
    h->route.count = static_cast<uint16_t>(slave);
    h->replyTimeout = 3;
    h->kickWriter = Kick;
    g_lastRequest.clear();
    g_replies.clear();
    fieldbus::PoolAddBuffers(3);
    return h;
}

}  // namespace fakeserial
