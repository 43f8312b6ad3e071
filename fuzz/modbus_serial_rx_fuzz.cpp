// Bytes from the line into the Modbus RTU and ASCII receive machines. The first byte picks the
// machine and whether a reply is awaited; in RTU a 0xFF byte after it stands for a quiet line.
#include <cstddef>
#include <cstdint>

#include "fieldbus/internal/link_handle.h"
#include "fieldbus/internal/modbus_serial_machines.h"

using namespace fieldbus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool pooled = [] {
        PoolAddBuffers(3);
        return true;
    }();
    (void)pooled;
    if (size == 0) return 0;
    LinkHandle h;
    bool rtu = (data[0] & 1) != 0;
    if (rtu)
        InstallModbusRtu(&h);
    else
        InstallModbusAscii(&h);
    h.awaitingReply = (data[0] & 2) ? 0 : 1;
    for (size_t i = 1; i < size; ++i) {
        if (rtu && data[i] == 0xFF && (data[0] & 4))
            RtuEndOfBurst(&h);
        else
            h.receiveHandler(&h, data[i]);
    }
    if (rtu) RtuEndOfBurst(&h);
    while (MessageBuffer* b = h.rxQueue.Take()) {
        if (b->length > kMaxReceivedBody) __builtin_trap();  // never more than a body holds
        PoolGive(b);
    }
    PoolGive(h.rxBuffer);
    return 0;
}
