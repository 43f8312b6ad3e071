#include "tools/devsim/framer_rtu.h"

#include <algorithm>

#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace devsim {

namespace {
constexpr size_t kMaxFrame = 1 + kMaxPdu + 2;
}

RtuFramer::RtuFramer(const Station& station, bool overTcp, int charMicros)
    : station_(station), overTcp_(overTcp) {
    // 3.5 characters, at least 2 ms (a pty or a fast line cannot time finer); on a TCP stream
    // the quiet time only resynchronises after garbage.
    int gap = (charMicros * 7 / 2 + 999) / 1000;
    silenceMs_ = overTcp ? 50 : std::max(2, gap);
}

size_t RtuFramer::ExpectedLength(const uint8_t* f, size_t have) {
    if (have < 2) return 0;
    switch (f[1]) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
            return 8;
        case 7:
        case 11:
        case 12:
        case 17:
            return 4;
        case 15:
        case 16:
            return have >= 7 ? 9u + f[6] : 0;
        case 20:
        case 21:
            return have >= 3 ? 5u + f[2] : 0;
        default:
            return 0;
    }
}

void RtuFramer::Serve(size_t length, std::vector<Exchange>& out) {
    const uint8_t* f = buffer_.data();
    uint8_t pdu[kMaxPdu];
    int n = ServeModbus(station_, f[0], overTcp_, f + 1, length - 3, pdu);
    if (n < 0) {
        Refuse(f, length, traffic::DropReason::kWrongUnit);
        return;
    }
    Exchange ex;
    ex.request.assign(f, f + length);
    if (n > 0) {
        ex.reply.push_back(f[0]);
        ex.reply.insert(ex.reply.end(), pdu, pdu + n);
        uint16_t crc = wire_checks::Crc16(ex.reply.data(), ex.reply.size());
        ex.reply.push_back(static_cast<uint8_t>(crc & 0xFF));
        ex.reply.push_back(static_cast<uint8_t>(crc >> 8));
    }
    out.push_back(std::move(ex));
}

void RtuFramer::Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) {
    if (discarding_) return;
    buffer_.insert(buffer_.end(), data, data + length);
    for (;;) {
        size_t want = ExpectedLength(buffer_.data(), buffer_.size());
        if (want == 0 || buffer_.size() < want) break;
        // A frame whose CRC fails at its computed length may be one of another layout: it
        // waits for the quiet time.
        if (want > kMaxFrame || wire_checks::Crc16(buffer_.data(), want) != 0) break;
        Serve(want, out);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(want));
    }
    if (buffer_.size() > kMaxFrame) {
        Refuse(buffer_.data(), buffer_.size(), traffic::DropReason::kTooLong);
        buffer_.clear();
        discarding_ = true;
    }
}

void RtuFramer::Silence(std::vector<Exchange>& out) {
    if (!discarding_ && buffer_.size() >= 4 &&
        wire_checks::Crc16(buffer_.data(), buffer_.size()) == 0)
        Serve(buffer_.size(), out);
    else if (!buffer_.empty())
        Refuse(
            buffer_.data(), buffer_.size(),
            buffer_.size() >= 4 ? traffic::DropReason::kBadCrc : traffic::DropReason::kIncomplete);
    buffer_.clear();
    discarding_ = false;
}

void RtuFramer::Corrupt(std::vector<uint8_t>& frame) const {
    // Any changed byte fails the CRC; the function code is the one a client reads first.
    if (frame.size() > 1) frame[1] ^= 0x01;
}

}  // namespace devsim
