// Bytes from the line into the Sy/Max link's receive machine, with the transmitter answering.
#include <cstddef>
#include <cstdint>

#include "fieldbus/internal/link_handle.h"
#include "fieldbus/symax_link.h"

using namespace fieldbus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool pooled = [] {
        PoolAddBuffers(3);
        return true;
    }();
    (void)pooled;
    LinkHandle h;
    InstallSymaxLink(&h);
    if (size > 0) h.crcCheck = data[0] & 1;
    h.expectedTransnum = size > 1 ? data[1] : 0;
    for (size_t i = 2; i < size; ++i) {
        SymaxReceiveByte(&h, data[i]);
        // Let the transmitter run a little, as the writer would between reads.
        for (int k = 0; k < 4 && SymaxTransmitByte(&h) < 256; ++k) {
        }
    }
    PoolGiveAll(&h.rxQueue);
    PoolGiveAll(&h.txQueue);
    PoolGive(h.rxBuffer);
    PoolGive(h.txBuffer);
    return 0;
}
