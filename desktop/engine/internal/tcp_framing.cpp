#include "desktop/engine/internal/tcp_framing.h"

#include <algorithm>
#include <cstring>

#include "fieldbus/modbus_wire.h"

namespace engine {

using fieldbus::Get16;

int32_t buildTcpFrame(uint16_t transaction, const uint8_t* pdu, int32_t length, uint8_t* out) {
    fieldbus::Put16(out, transaction);
    fieldbus::Put16(out + 2, 0);
    fieldbus::Put16(out + 4, static_cast<uint16_t>(length));
    std::memcpy(out + kMbapHeader, pdu, static_cast<size_t>(length));
    return kMbapHeader + length;
}

void TcpReceiver::feed(const uint8_t* bytes, int32_t length, ModBusBase& sink) {
    while (length > 0) {
        if (skip_ > 0) {
            int32_t n = std::min(skip_, length);
            sink.tap().dropped(bytes, n, traffic::DropReason::kTooLong);
            skip_ -= n;
            bytes += n;
            length -= n;
            continue;
        }
        int32_t n = std::min(length, kBufferSize - count_);
        std::memcpy(buffer_ + count_, bytes, static_cast<size_t>(n));
        count_ += n;
        bytes += n;
        length -= n;
        takeFrames(sink);
    }
}

void TcpReceiver::takeFrames(ModBusBase& sink) {
    int32_t pos = 0;
    while (count_ - pos > kMbapHeader) {
        const uint8_t* header = buffer_ + pos;
        const int32_t pduLength = Get16(header + 4);
        const int32_t frame = kMbapHeader + pduLength;
        if (frame > kBufferSize) {
            sink.tap().dropped(header, count_ - pos, traffic::DropReason::kTooLong);
            skip_ = frame - (count_ - pos);
            pos = count_;
            break;
        }
        if (count_ - pos < frame) break;
        if (Get16(header + 2) == 0)
            sink.completeReply(Get16(header), pduLength, header + kMbapHeader, header, frame);
        else
            sink.tap().dropped(header, frame, traffic::DropReason::kNoise);  // not a Modbus frame
        pos += frame;
    }
    std::memmove(buffer_, buffer_ + pos, static_cast<size_t>(count_ - pos));
    count_ -= pos;
}

}  // namespace engine
