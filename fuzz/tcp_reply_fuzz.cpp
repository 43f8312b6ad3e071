// Replies from a socket into the Modbus TCP and RTU-over-TCP masters: the frame readers and
// every reply check. The first input byte picks the framing and the request.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "fieldbus/internal/link_handle.h"
#include "fieldbus/link.h"
#include "platform/socket.h"
#include "platform/wait.h"

using namespace fieldbus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    platform::Socket pair[2];
    int err = 0;
    if (!platform::SocketPair(pair, &err)) return 0;
    platform::SetNonBlocking(pair[0], true);
    auto* h = new LinkHandle();
    h->magic = kLinkMagic;
    h->kind = (data[0] & 1) ? LINK_MODBUS_RTU_TCP : LINK_MODBUS_TCP;
    h->sock = pair[0];
    h->route.count = 1;
    h->replyTimeout = 1;
    h->transaction = 0xFFFF;  // the request goes out with id 0
    // The peer answers each request with the fuzz input, then closes.
    std::thread peer([&] {
        if (!platform::WaitReadable(pair[1], 1000)) return;
        uint8_t req[300];
        int e = 0;
        (void)platform::SocketRecv(pair[1], req, sizeof req, &e);
        size_t off = 1;
        while (off < size) {
            long n = platform::SocketSend(pair[1], data + off, size - off, &e);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        platform::SocketShutdown(pair[1]);
    });
    uint16_t words[128];
    switch ((data[0] >> 1) & 3) {
        case 0:
            Read4X(h, 1, 1 + (data[0] >> 3) % 125, words);
            break;
        case 1:
            Read0X(h, 1, 1 + (data[0] >> 3) * 50, words);
            break;
        case 2:
            Read6X(h, 3, 0, 1 + (data[0] >> 3) % 100, words);
            break;
        default:
            Write4X(h, 1, 1, words);
            break;
    }
    peer.join();
    h->magic = 0;
    platform::SocketClose(pair[0]);
    platform::SocketClose(pair[1]);
    delete h;
    return 0;
}
