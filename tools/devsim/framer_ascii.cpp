/*
 * Gathers Modbus ASCII characters between a colon and the first CR or LF, then checks the frame,
 * decodes its digit pairs and lets ServeModbus answer the PDU. The members keep a partial frame
 * between Receive calls, so it may arrive in pieces. A refused frame adds nothing to the caller's
 * exchanges.
 */
#include "tools/devsim/framer_ascii.h"

#include "fieldbus/modbus_wire.h"
#include "wire_checks/modbus_checks.h"

namespace devsim {

namespace {

constexpr size_t kMaxChars = 2 * (1 + kMaxPdu + 1);

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void PutHex(std::vector<uint8_t>& out, uint8_t byte) {
    out.push_back(static_cast<uint8_t>(fieldbus::HexDigit(byte >> 4)));
    out.push_back(static_cast<uint8_t>(fieldbus::HexDigit(byte)));
}

}  // namespace

void AsciiFramer::Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) {
    for (size_t i = 0; i < length; ++i) {
        // The top bit is dropped, so a character sent with a parity bit there still reads: 0xBA
        // becomes 0x3A, the colon.
        uint8_t c = data[i] & 0x7F;
        if (c == ':') {  // a colon always starts a new frame
            inFrame_ = true;
            bad_ = false;
            chars_.clear();
        } else if (!inFrame_) {
            // This also swallows the LF after the CR that has already ended a frame.
            continue;
        } else if (c == '\r' || c == '\n') {
            EndFrame(out);
        } else if (HexValue(c) < 0 || chars_.size() >= kMaxChars) {
            // The frame is marked, not ended, so that it is refused once, at its line end.
            bad_ = true;
        } else {
            chars_.push_back(c);
        }
    }
}

void AsciiFramer::EndFrame(std::vector<Exchange>& out) {
    inFrame_ = false;
    // The frame as it came: the colon, the digits, CR LF.
    std::vector<uint8_t> frame{':'};
    frame.insert(frame.end(), chars_.begin(), chars_.end());
    frame.push_back('\r');
    frame.push_back('\n');
    // Address, function and LRC at least, in whole bytes, summing to 0.
    if (bad_ || chars_.size() < 6 || chars_.size() % 2 != 0) {
        Refuse(frame.data(), frame.size(), traffic::DropReason::kNoise);
        return;
    }
    uint8_t bytes[kMaxChars / 2];
    size_t n = chars_.size() / 2;
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(HexValue(chars_[2 * i]) << 4 | HexValue(chars_[2 * i + 1]));
    if (wire_checks::Lrc(bytes, n) != 0) {
        Refuse(frame.data(), frame.size(), traffic::DropReason::kBadLrc);
        return;
    }
    uint8_t pdu[kMaxPdu];
    // Address and LRC are left out; n is at least 3 here, so the PDU has at least one byte. A
    // result of 0 still records the request, with an empty reply.
    int len = ServeModbus(station_, bytes[0], false, bytes + 1, n - 2, pdu);
    if (len < 0) {
        Refuse(frame.data(), frame.size(), traffic::DropReason::kWrongUnit);
        return;
    }
    Exchange ex;
    ex.request = std::move(frame);
    if (len > 0) {
        ex.reply.push_back(':');
        PutHex(ex.reply, bytes[0]);
        for (int i = 0; i < len; ++i)
            PutHex(ex.reply, pdu[i]);
        uint8_t frame[1 + kMaxPdu];
        frame[0] = bytes[0];
        std::copy(pdu, pdu + len, frame + 1);
        // The LRC covers the binary address and PDU, not their hexadecimal characters.
        PutHex(ex.reply, wire_checks::Lrc(frame, static_cast<size_t>(len) + 1));
        ex.reply.push_back('\r');
        ex.reply.push_back('\n');
    }
    out.push_back(std::move(ex));
}

void AsciiFramer::Corrupt(std::vector<uint8_t>& frame) const {
    // Turn the low digit of the function code into another hex digit: the frame still parses,
    // and its LRC fails.
    if (frame.size() < 5) return;
    // Index 0 is the colon, 1 and 2 the address, 3 and 4 the function: function 03 becomes 00.
    uint8_t& c = frame[4];
    c = c == '0' ? '1' : '0';
}

}  // namespace devsim
