#include "desktop/engine/internal/ascii_framing.h"

#include <cstring>

#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace engine {

namespace {

bool isKept(uint8_t c) {
    return c == '\r' || c == '\n' || c == ':' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
           (c >= 'a' && c <= 'f');
}

// Either case: replies from some devices use lower-case digits.
uint8_t digitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
}

}  // namespace

int32_t buildAsciiFrame(const uint8_t* pdu, int32_t length, uint8_t* out) {
    int32_t n = 0;
    out[n++] = ':';
    for (int32_t i = 0; i < length; ++i) {
        out[n++] = static_cast<uint8_t>(fieldbus::HexDigit(pdu[i] >> 4));
        out[n++] = static_cast<uint8_t>(fieldbus::HexDigit(pdu[i]));
    }
    uint8_t lrc = wire_checks::Lrc(pdu, static_cast<size_t>(length));
    out[n++] = static_cast<uint8_t>(fieldbus::HexDigit(lrc >> 4));
    out[n++] = static_cast<uint8_t>(fieldbus::HexDigit(lrc));
    out[n++] = '\r';
    out[n++] = '\n';
    return n;
}

void AsciiReceiver::feed(const uint8_t* bytes, int32_t length, ModBusBase& sink) {
    WireTap& tap = sink.tap();
    for (int32_t i = 0; i < length; ++i) {
        if (isKept(bytes[i]) && count_ < kBufferSize)
            buffer_[count_++] = bytes[i];
        else
            tap.dropped(
                bytes + i, 1,
                isKept(bytes[i]) ? traffic::DropReason::kTooLong : traffic::DropReason::kNoise);
    }

    int32_t pos = 0;
    while (pos < count_) {
        if (buffer_[pos] != ':') {
            const void* colon = std::memchr(buffer_ + pos, ':', static_cast<size_t>(count_ - pos));
            const int32_t next =
                colon ? static_cast<int32_t>(static_cast<const uint8_t*>(colon) - buffer_) : count_;
            tap.dropped(buffer_ + pos, next - pos, traffic::DropReason::kNoise);
            pos = next;
            continue;
        }
        // A ':' before the CR LF means the frame started at `pos` was cut short: the newer
        // start is the one to follow.
        int32_t end = -1;
        int32_t restart = -1;
        for (int32_t i = pos + 1; i < count_; ++i) {
            if (buffer_[i] == ':') {
                restart = i;
                break;
            }
            if (buffer_[i] == '\r' && i + 1 < count_ && buffer_[i + 1] == '\n') {
                end = i;
                break;
            }
        }
        if (restart >= 0) {
            tap.dropped(buffer_ + pos, restart - pos, traffic::DropReason::kIncomplete);
            pos = restart;
            continue;
        }
        if (end < 0) {
            // A frame already too long to be accepted is given up now, so that it cannot fill
            // the buffer and shut out the frames after it.
            if (count_ - pos - 1 > kMaxFrameChars + 1) {
                tap.dropped(buffer_ + pos, count_ - pos, traffic::DropReason::kTooLong);
                pos = count_;
            }
            break;
        }
        takeFrame(buffer_ + pos, end + 2 - pos, sink);
        pos = end + 2;
    }
    std::memmove(buffer_, buffer_ + pos, static_cast<size_t>(count_ - pos));
    count_ -= pos;
}

void AsciiReceiver::takeFrame(const uint8_t* frame, int32_t length, ModBusBase& sink) {
    const uint8_t* chars = frame + 1;
    const int32_t charCount = length - 3;  // less ':' and CR LF
    if (charCount >= kMaxFrameChars)
        return sink.tap().dropped(frame, length, traffic::DropReason::kTooLong);
    if (charCount % 2 != 0) return sink.tap().dropped(frame, length, traffic::DropReason::kNoise);
    int32_t n = charCount / 2;
    for (int32_t i = 0; i < n; ++i)
        decoded_[i] =
            static_cast<uint8_t>((digitValue(chars[2 * i]) << 4) | digitValue(chars[2 * i + 1]));
    // Address, function and LRC at the least; a frame that fails the check is dropped and its
    // request times out.
    if (n < 3) return sink.tap().dropped(frame, length, traffic::DropReason::kNoise);
    if (wire_checks::Lrc(decoded_, static_cast<size_t>(n)) != 0)
        return sink.tap().dropped(frame, length, traffic::DropReason::kBadLrc);
    sink.completeReply(0, n - 1, decoded_, frame, length);
}

}  // namespace engine
