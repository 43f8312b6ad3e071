// Received route areas into the route decoder, and routes round-tripped through the encoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fieldbus/message_buffer.h"
#include "fieldbus/symax_route.h"

using namespace fieldbus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Route decoded;
    // Input that does not decode ends here. For the rest, the abort below fires if the encoded
    // route fails to decode or comes back changed; its compare spans the entire drops array, so
    // slots past count must match too.
    if (DecodeSymaxRoute(data, size, &decoded) && decoded.count <= kMaxRouteDrops) {
        uint8_t area[kRouteAreaSize];
        EncodeSymaxRoute(decoded, area);
        Route again;
        if (!DecodeSymaxRoute(area, sizeof area, &again) || again.count != decoded.count ||
            std::memcmp(again.drops, decoded.drops, sizeof again.drops) != 0)
            std::abort();
    }
    return 0;
}
