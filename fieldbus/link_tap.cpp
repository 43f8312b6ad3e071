/*
 * Turns frames sent, received or discarded on a link into records on one process-wide tap, and
 * does nothing while LinkTapping is false. TapSent leaves its time and function code in the
 * handle's trace; TapReceived and TapReply subtract that time to get a round trip, so TapSent has
 * to run before the reply is reported.
 */
#include "fieldbus/link_tap.h"

#include "fieldbus/internal/link_handle.h"
#include "traffic/monotonic_clock.h"

namespace fieldbus {

namespace {

traffic::Transport TransportOf(const LinkHandle* h) {
    switch (h->kind) {
        case LINK_MODBUS_TCP:
            return traffic::Transport::kModbusTcp;
        case LINK_MODBUS_RTU_TCP:
            return traffic::Transport::kRtuOverTcp;
        case LINK_MODBUS_ASCII:
            return traffic::Transport::kAscii;
        case LINK_SYMAX:
            return traffic::Transport::kSymax;
        // The gateway kind lands here together with RTU.
        default:
            return traffic::Transport::kRtu;
    }
}

void Publish(const LinkHandle* h, traffic::Direction direction, const std::uint8_t* bytes,
             std::size_t length, traffic::DropReason reason, std::int64_t now,
             std::int64_t roundTrip) {
    traffic::FrameRecord r;
    r.monotonicMicros = now;
    r.direction = direction;
    r.transport = TransportOf(h);
    r.side = traffic::Side::kMaster;
    // Copies the frame, so the record does not depend on the caller's buffer.
    r.bytes.assign(bytes, bytes + length);
    r.dropReason = reason;
    r.roundTripMicros = roundTrip;
    LinkTrafficTap().publish(r);
}

}  // namespace

traffic::FrameTap& LinkTrafficTap() {
    // Built on the first call and shared by every handle.
    static traffic::FrameTap tap;
    return tap;
}

void TapSent(LinkHandle* h, const std::uint8_t* bytes, std::size_t length, std::uint8_t function) {
    if (!LinkTapping()) return;
    const std::int64_t now = traffic::MonotonicMicros();
    // The next tapped request overwrites this pair, so replies are matched against the latest one
    // only.
    h->trace.sentMicros = now;
    h->trace.requestFunction = function;
    Publish(h, traffic::Direction::kSent, bytes, length, traffic::DropReason::kNone, now,
            traffic::kNoRoundTrip);
}

void TapReceived(LinkHandle* h, const std::uint8_t* bytes, std::size_t length, std::uint8_t unit,
                 int function) {
    if (!LinkTapping()) return;
    const std::int64_t now = traffic::MonotonicMicros();
    // Tested before the function, so a frame wrong in both counts as kWrongUnit.
    if (unit != static_cast<std::uint8_t>(h->route.count)) {
        Publish(h, traffic::Direction::kDropped, bytes, length, traffic::DropReason::kWrongUnit,
                now, traffic::kNoRoundTrip);
    } else if ((function & 0x7F) != h->trace.requestFunction) {
        // Masking bit 7 lets an exception reply through: 0x83 becomes 0x03, the function
        // requested.
        Publish(h, traffic::Direction::kDropped, bytes, length, traffic::DropReason::kWrongFunction,
                now, traffic::kNoRoundTrip);
    } else {
        // A negative send time gives no round trip.
        const std::int64_t sent = h->trace.sentMicros;
        Publish(h, traffic::Direction::kReceived, bytes, length, traffic::DropReason::kNone, now,
                sent >= 0 ? now - sent : traffic::kNoRoundTrip);
    }
}

void TapDropped(LinkHandle* h, const std::uint8_t* bytes, std::size_t length,
                traffic::DropReason reason) {
    // A timeout before the first byte passes length 0 and leaves no record.
    if (!LinkTapping() || length == 0) return;
    Publish(h, traffic::Direction::kDropped, bytes, length, reason, traffic::MonotonicMicros(),
            traffic::kNoRoundTrip);
}

}  // namespace fieldbus

namespace fieldbus {

// Leaves the trace alone, so it neither starts nor ends a round trip.
void TapLinkFrame(LinkHandle* h, traffic::Direction direction, const std::uint8_t* bytes,
                  std::size_t length) {
    if (!LinkTapping() || length == 0) return;
    Publish(h, direction, bytes, length, traffic::DropReason::kNone, traffic::MonotonicMicros(),
            traffic::kNoRoundTrip);
}

// Unlike TapReceived, compares neither unit nor function.
void TapReply(LinkHandle* h, const std::uint8_t* bytes, std::size_t length) {
    if (!LinkTapping()) return;
    const std::int64_t now = traffic::MonotonicMicros(), sent = h->trace.sentMicros;
    Publish(h, traffic::Direction::kReceived, bytes, length, traffic::DropReason::kNone, now,
            sent >= 0 ? now - sent : traffic::kNoRoundTrip);
}

}  // namespace fieldbus
