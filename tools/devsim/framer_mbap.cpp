#include "tools/devsim/framer_mbap.h"

#include "fieldbus/modbus_wire.h"

namespace devsim {

using fieldbus::Get16;
using fieldbus::Put16;

void MbapFramer::Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) {
    if (broken_) return;
    buffer_.insert(buffer_.end(), data, data + length);
    size_t at = 0;
    while (buffer_.size() - at >= 6) {
        const uint8_t* h = buffer_.data() + at;
        size_t follow = Get16(h + 4);
        // Unit and function at least, and no more than the largest frame: anything else means
        // the stream has lost its framing, and nothing after it can be trusted.
        if (follow < 2 || follow > 1 + kMaxPdu) {
            Refuse(h, buffer_.size() - at, traffic::DropReason::kNoise);
            broken_ = true;
            buffer_.clear();
            return;
        }
        if (buffer_.size() - at < 6 + follow) break;
        if (Get16(h + 2) == 0) {
            uint8_t pdu[kMaxPdu];
            int n = ServeModbus(station_, h[6], true, h + 7, follow - 1, pdu);
            if (n > 0) {
                Exchange ex;
                ex.request.assign(h, h + 6 + follow);
                ex.reply.resize(7 + static_cast<size_t>(n));
                Put16(ex.reply.data(), Get16(h));
                Put16(ex.reply.data() + 2, 0);
                Put16(ex.reply.data() + 4, static_cast<uint16_t>(n + 1));
                ex.reply[6] = h[6];
                std::copy(pdu, pdu + n, ex.reply.begin() + 7);
                out.push_back(std::move(ex));
            }
        }
        // A frame of another protocol identifier is not Modbus: skipped without a reply.
        if (Get16(h + 2) != 0) Refuse(h, 6 + follow, traffic::DropReason::kNoise);
        at += 6 + follow;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at));
}

void MbapFramer::Corrupt(std::vector<uint8_t>& frame) const {
    // No checksum protects the frame, so the damage shows as a wrong last data byte.
    if (!frame.empty()) frame.back() ^= 0xFF;
}

}  // namespace devsim
