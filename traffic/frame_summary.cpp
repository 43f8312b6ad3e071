/*
 * Turns one frame record into words in two stages: frameSummary settles whether and why the record
 * was dropped, then Decode strips the framing of its transport. The Modbus framings pass the bare
 * PDU to Pdu, which picks the request or reply decoder by side and direction, while Sy/Max bytes
 * go whole to their own decoder. Faults found in a length field or check are appended to the
 * decoded words instead of replacing them. Nothing is kept between calls.
 */
#include "traffic/frame_summary.h"

#include <cstdio>

#include "traffic/pdu_summary.h"
#include "traffic/symax_summary.h"
#include "wire_checks/modbus_checks.h"

namespace traffic {

namespace {

// Transaction, protocol and length take two bytes each and the unit one; the PDU starts right
// after.
constexpr std::size_t kMbapHeader = 7;

bool IsReply(const FrameRecord& r) {
    // Dropped with no reason of the wire's: a frame its own end withheld (a simulator's fault),
    // which a device only does to its replies.
    if (r.direction == Direction::kDropped && r.dropReason == DropReason::kNone)
        return r.side == Side::kDevice;
    // A drop with a reason counts as received here: a reply for a master, a request for a device.
    const bool sent = r.direction == Direction::kSent;
    return r.side == Side::kMaster ? !sent : sent;
}

std::string Pdu(const FrameRecord& r, const std::uint8_t* pdu, std::size_t length, int unit) {
    return IsReply(r) ? replySummary(pdu, length) : requestSummary(pdu, length, unit);
}

std::string TcpSummary(const FrameRecord& r) {
    const auto& b = r.bytes;
    // Seven bytes or fewer hold no function code; the test also guards b[4] to b[6] below.
    if (b.size() <= kMbapHeader) return "MBAP frame cut short";
    std::string s = Pdu(r, b.data() + kMbapHeader, b.size() - kMbapHeader, b[6]);
    const unsigned declared = static_cast<unsigned>(b[4] << 8 | b[5]);
    // The field counts everything after the first six bytes, so a 12-byte read request declares 6.
    // Decoding goes by the bytes present, whatever the field says.
    if (declared != b.size() - 6) s += ", length field " + std::to_string(declared);
    return s;
}

std::string RtuSummary(const FrameRecord& r) {
    const auto& b = r.bytes;
    // Unit, function and two CRC bytes are the least; the PDU is the size less those three framing
    // bytes.
    if (b.size() < 4) return "frame cut short";
    std::string s = Pdu(r, b.data() + 1, b.size() - 3, b[0]);
    // Run over a frame with its own CRC included, the CRC comes to 0 when it holds. A record
    // already marked kBadCrc is not checked again.
    if (r.dropReason != DropReason::kBadCrc && wire_checks::Crc16(b.data(), b.size()) != 0)
        s += ", bad CRC";
    return s;
}

int HexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string AsciiSummary(const FrameRecord& r) {
    const auto& b = r.bytes;
    if (b.size() < 3 || b[0] != ':' || b[b.size() - 2] != '\r' || b.back() != '\n')
        return "not an ASCII frame";
    std::vector<std::uint8_t> binary;
    // Stops before CR: with four digits the size is 7 and i takes 1 and 3. With an odd count the
    // last pair takes in CR, which HexValue refuses.
    for (std::size_t i = 1; i + 2 < b.size(); i += 2) {
        const int high = HexValue(b[i]), low = HexValue(b[i + 1]);  // an odd digit meets CR
        if (high < 0 || low < 0) return "not an ASCII frame";
        binary.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    // Unit, function and LRC at least, so that the PDU passed on is never empty.
    if (binary.size() < 3) return "frame cut short";
    std::string s = Pdu(r, binary.data() + 1, binary.size() - 2, binary[0]);
    if (r.dropReason != DropReason::kBadLrc && wire_checks::Lrc(binary.data(), binary.size()) != 0)
        s += ", bad LRC";
    return s;
}

// Sy/Max needs no side or direction, since its opcodes tell replies from requests.
std::string Decode(const FrameRecord& r) {
    switch (r.transport) {
        case Transport::kModbusTcp:
            return TcpSummary(r);
        case Transport::kRtuOverTcp:
        case Transport::kRtu:
            return RtuSummary(r);
        case Transport::kAscii:
            return AsciiSummary(r);
        case Transport::kSymax:
            return symaxSummary(r.bytes);
    }
    return "";
}

// Reasons whose frame was whole and readable, so its content helps.
bool ShowsContent(DropReason reason) {
    // For the other reasons the bytes may be damaged or partial, and decoding them could mislead.
    switch (reason) {
        case DropReason::kWrongUnit:
        case DropReason::kWrongFunction:
        case DropReason::kWrongTransaction:
        case DropReason::kLateReply:
        case DropReason::kDuplicate:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The switch has no default, so a compiler can warn when a new reason lacks its words; the last
// return serves values outside the enum.
const char* dropReasonText(DropReason reason) {
    switch (reason) {
        case DropReason::kNone:
            return "no reason given";
        case DropReason::kBadCrc:
            return "bad CRC";
        case DropReason::kBadLrc:
            return "bad LRC";
        case DropReason::kBadBcc:
            return "bad BCC";
        case DropReason::kWrongUnit:
            return "wrong unit";
        case DropReason::kWrongFunction:
            return "wrong function";
        case DropReason::kWrongTransaction:
            return "wrong transaction";
        case DropReason::kLateReply:
            return "late reply";
        case DropReason::kNoise:
            return "noise";
        case DropReason::kDuplicate:
            return "duplicate";
        case DropReason::kTooLong:
            return "frame too long";
        case DropReason::kIncomplete:
            return "frame incomplete";
    }
    return "no reason given";
}

std::string frameSummary(const FrameRecord& record) {
    std::string s;
    // Set when the extra words were used as the drop reason, so that they are not appended a
    // second time at the end.
    bool extraSaid = false;
    if (record.direction == Direction::kDropped && record.dropReason == DropReason::kNone &&
        !record.extra.empty()) {
        // Dropped for a reason only the extra words give (a simulator withholding a reply).
        s = "dropped: " + record.extra;
        if (!record.bytes.empty()) s += " (" + Decode(record) + ")";
        extraSaid = true;
    } else if (record.direction == Direction::kDropped) {
        s = std::string("dropped: ") + dropReasonText(record.dropReason);
        if (ShowsContent(record.dropReason) && !record.bytes.empty())
            s += " (" + Decode(record) + ")";
    } else {
        s = Decode(record);
    }
    if (record.roundTripMicros >= 0) {
        char ms[40];
        // 12005 microseconds give ", 12.005 ms"; the zero padding keeps the fraction right. A
        // round trip of 0 is shown, kNoRoundTrip is not.
        std::snprintf(ms, sizeof ms, ", %lld.%03lld ms",
                      static_cast<long long>(record.roundTripMicros / 1000),
                      static_cast<long long>(record.roundTripMicros % 1000));
        s += ms;
    }
    if (!record.extra.empty() && !extraSaid) s += ", " + record.extra;
    return s;
}

}  // namespace traffic
