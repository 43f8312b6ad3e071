// The one text form of a frame, used by every program and file:
//   HH:MM:SS.uuuuuu DIR BYTES | SUMMARY
// DIR is '>' sent, '<' received, '!' dropped; BYTES are two upper-case hex digits a byte,
// single spaces between them, exactly as on the wire.
#pragma once
#include <cstdint>
#include <string>

#include "traffic/frame_record.h"

namespace traffic {

constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000;

// `localMicrosOfDay` is the wall-clock time of the frame in microseconds since local midnight
// (folded into one day when outside it).
std::string traceLine(const FrameRecord& record, std::int64_t localMicrosOfDay);

// The BYTES part alone.
std::string hexBytes(const std::uint8_t* data, std::size_t length);

}  // namespace traffic
