// One frame as the wire saw it: when, which way, the bytes exactly as sent or received, the
// transport that framed them, and for a dropped run of bytes why it was dropped.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace traffic {

// The character of each direction in a trace line.
enum class Direction : char { kSent = '>', kReceived = '<', kDropped = '!' };

enum class Transport : std::uint8_t { kModbusTcp, kRtuOverTcp, kRtu, kAscii, kSymax };

// Which end of the exchange wrote the record: a master sends requests and receives replies, a
// device the other way round. The summary needs it to tell a request from a reply.
enum class Side : std::uint8_t { kMaster, kDevice };

// Why received bytes were not taken as a frame.
enum class DropReason : std::uint8_t {
    kNone,
    kBadCrc,
    kBadLrc,
    kBadBcc,
    kWrongUnit,
    kWrongFunction,
    kWrongTransaction,
    kLateReply,  // came after its request had timed out
    kNoise,      // bytes outside any frame
    kDuplicate,
    kTooLong,
    kIncomplete,  // the line went quiet or the connection closed inside a frame
};

// No round trip known.
constexpr std::int64_t kNoRoundTrip = -1;

struct FrameRecord {
    std::int64_t monotonicMicros = 0;  // from MonotonicMicros() (monotonic_clock.h)
    Direction direction = Direction::kSent;
    Transport transport = Transport::kModbusTcp;
    Side side = Side::kMaster;
    std::vector<std::uint8_t> bytes;
    DropReason dropReason = DropReason::kNone;
    // On a reply: microseconds since its request went out.
    std::int64_t roundTripMicros = kNoRoundTrip;
    // Words added to the summary, such as the faults a simulator applied.
    std::string extra;
};

}  // namespace traffic
