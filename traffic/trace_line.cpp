/*
 * Joins the time of day, the direction character, the hex bytes and the text from frameSummary
 * into one printable line.
 */
#include "traffic/trace_line.h"

#include <cstdio>

#include "traffic/frame_summary.h"

namespace traffic {

std::string hexBytes(const std::uint8_t* data, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        // The space goes before every byte but the first, so the text has none at its end.
        if (i) out += ' ';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

std::string traceLine(const FrameRecord& record, std::int64_t localMicrosOfDay) {
    std::int64_t t = localMicrosOfDay % kMicrosPerDay;
    // The remainder of a negative time is itself negative, so -1 becomes 86399999999 and prints as
    // 23:59:59.999999.
    if (t < 0) t += kMicrosPerDay;
    const std::int64_t seconds = t / 1000000;
    char head[32];
    std::snprintf(head, sizeof head, "%02d:%02d:%02d.%06d %c ", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                  static_cast<int>(t % 1000000), static_cast<char>(record.direction));
    std::string line = head;
    line += hexBytes(record.bytes.data(), record.bytes.size());
    line += " | ";
    line += frameSummary(record);
    return line;
}

}  // namespace traffic
