#include "desktop/engine/internal/rtu_framing.h"

#include <cstring>

#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace engine {

int32_t buildRtuFrame(const uint8_t* pdu, int32_t length, uint8_t* out) {
    std::memcpy(out, pdu, static_cast<size_t>(length));
    uint16_t crc = wire_checks::Crc16(pdu, static_cast<size_t>(length));
    out[length] = static_cast<uint8_t>(crc & 0xFF);
    out[length + 1] = static_cast<uint8_t>(crc >> 8);
    return length + 2;
}

int32_t predictedRtuLength(uint8_t function, uint8_t third) {
    const uint8_t pdu[2] = {function, third};
    const unsigned length = fieldbus::ReplyPduLength(pdu, 2);
    return length == fieldbus::kUnknownReplyLength ? 0 : static_cast<int32_t>(1 + length);
}

int32_t RtuReceiver::bytesDue() const {
    // The shortest reply: address, function, one byte, CRC.
    constexpr int32_t kShortestReply = 5;
    if (count_ == 0) return 0;
    if (count_ == 1) return kShortestReply - 1;
    // Without its third byte a read reply is taken as the shortest one, of no data bytes.
    const int32_t expected = predictedRtuLength(buffer_[1], count_ > 2 ? buffer_[2] : 0);
    if (expected <= 0) return 0;
    return expected + 2 > count_ ? expected + 2 - count_ : 0;
}

void RtuReceiver::dropRun(WireTap& tap, int32_t from, int32_t to, traffic::DropReason reason) {
    if (from < reported_) from = reported_;
    if (to <= from) return;
    tap.dropped(buffer_ + from, to - from, reason);
    reported_ = to;
}

void RtuReceiver::giveUp(WireTap& tap) {
    dropRun(tap, 0, count_, traffic::DropReason::kIncomplete);
    clear();
}

bool RtuReceiver::crcHolds(int32_t at, int32_t length) const {
    const uint16_t crc = wire_checks::Crc16(buffer_ + at, static_cast<size_t>(length));
    return buffer_[at + length] == (crc & 0xFF) && buffer_[at + length + 1] == (crc >> 8);
}

int32_t RtuReceiver::findAwaitedFrame(int32_t from, ModBusBase& sink, int32_t* length) const {
    for (int32_t p = from; p <= count_ - 4; ++p) {
        const int32_t n = predictedRtuLength(buffer_[p + 1], buffer_[p + 2]);
        // The request's shape rules out nearly every position before a CRC is worked out.
        if (n > 0 && p + n + 2 <= count_ && sink.awaitsReply(0, n, buffer_ + p) && crcHolds(p, n)) {
            *length = n;
            return p;
        }
    }
    return -1;
}

void RtuReceiver::feed(const uint8_t* bytes, int32_t length, ModBusBase& sink) {
    if (length <= 0) return;
    WireTap& tap = sink.tap();
    if (count_ + length > kBufferSize) {
        tap.dropped(bytes, length, traffic::DropReason::kTooLong);
        return;
    }
    std::memcpy(buffer_ + count_, bytes, static_cast<size_t>(length));
    count_ += length;

    int32_t pos = 0;
    int32_t kept = 0;  // buffer_[0, kept) has been delivered or reported
    while (count_ - pos >= 4) {
        int32_t start = -1;
        int32_t expected = 0;
        for (int32_t p = pos; p <= count_ - 4; ++p) {
            expected = predictedRtuLength(buffer_[p + 1], buffer_[p + 2]);
            if (expected > 0) {
                start = p;
                break;
            }
        }
        if (start < 0) {
            pos = count_ - 3;  // the last three bytes may still begin a reply
            break;
        }
        pos = start;
        if (count_ - pos < expected + 2) {
            // Damaged bytes can announce a frame longer than what follows them: a whole reply
            // further on that the request in flight takes is not kept waiting behind them.
            const int32_t later = findAwaitedFrame(pos + 1, sink, &expected);
            if (later < 0) break;
            pos = later;
        }
        const uint8_t* frame = buffer_ + pos;
        if (crcHolds(pos, expected)) {
            dropRun(tap, kept, pos, traffic::DropReason::kNoise);
            sink.completeReply(0, expected, frame, frame, expected + 2);
            pos += expected + 2;
            kept = pos;
            if (reported_ < pos) reported_ = pos;
        } else {
            dropRun(tap, kept, pos, traffic::DropReason::kNoise);
            dropRun(tap, pos, pos + expected + 2, traffic::DropReason::kBadCrc);
            ++pos;
            kept = pos;
        }
    }
    dropRun(tap, kept, pos, traffic::DropReason::kNoise);
    std::memmove(buffer_, buffer_ + pos, static_cast<size_t>(count_ - pos));
    count_ -= pos;
    reported_ = reported_ > pos ? reported_ - pos : 0;
}

}  // namespace engine
