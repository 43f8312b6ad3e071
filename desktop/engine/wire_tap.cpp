/*
 * Turns one hook call into a time-stamped frame record and hands it to the tap; the header's
 * inline hooks have already found a listener.
 */
#include "desktop/engine/wire_tap.h"

#include "traffic/monotonic_clock.h"

namespace engine {

void WireTap::publish(traffic::Direction direction, const uint8_t* bytes, int32_t length,
                      traffic::DropReason reason, int64_t roundTripMicros) {
    traffic::FrameRecord record;
    record.monotonicMicros = traffic::MonotonicMicros();
    record.direction = direction;
    record.transport = transport_;
    record.side = traffic::Side::kMaster;
    // A zero or negative length gives a record without bytes.
    record.bytes.assign(bytes, bytes + (length > 0 ? length : 0));
    record.dropReason = reason;
    record.roundTripMicros = roundTripMicros;
    frames_.publish(record);
}

}  // namespace engine
