// Bytes from the line into the Gateway's line receiver.
#include <cstddef>
#include <cstdint>

#include "fieldbus/internal/gateway.h"
#include "fieldbus/internal/link_handle.h"

using namespace fieldbus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool pooled = [] {
        PoolAddBuffers(3);
        return true;
    }();
    (void)pooled;
    LinkHandle h;
    InstallGatewayLink(&h);
    for (size_t i = 0; i < size; ++i) {
        h.awaitingReply = (data[i] & 0x80) ? 0 : 1;
        GatewayReceiveByte(&h, data[i]);
        // Hand lines back so the pool never runs dry.
        if (!h.rxQueue.Empty()) PoolGiveAll(&h.rxQueue);
    }
    PoolGiveAll(&h.rxQueue);
    PoolGive(h.rxBuffer);
    return 0;
}
