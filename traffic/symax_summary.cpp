/*
 * Sorts Sy/Max link bytes into fill, a link character, a frame or noise, and puts each into words.
 * A frame is unstuffed first, its body is then read by opcode, and its sequence character and
 * check are judged last, so a damaged frame still shows its content. Modbus messages tunnelled in
 * a body go on to the PDU decoders. symaxFrameGood stands apart: it tests a frame in a check mode
 * the caller names, where the summary infers the mode from the length.
 */
#include "traffic/symax_summary.h"

#include <cstdio>

#include "traffic/pdu_summary.h"
#include "wire_checks/symax_checks.h"

namespace traffic {

namespace {

// DC1 and DC2 have two uses: the sequence character of a frame and, after a DLE, an
// acknowledgement.
constexpr std::uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, DLE = 0x10, DC1 = 0x11,
                       DC2 = 0x12, NAK = 0x15, SYN = 0x16, FILL = 0xFE;
// Opcodes of the message bodies.
enum : std::uint8_t {
    // The first byte of an unstuffed body; those of the replies have the high bit set.
    kRead = 0x00,
    kWrite = 0x02,
    kPriorityWrite = 0x1E,
    kPriorityRead = 0x20,
    kTunnel = 0x22,
    kWriteReply = 0x80,
    kReadReply = 0x86,
    kPriorityReadReply = 0x90,
    kPriorityWriteReply = 0x92,
    kErrorReply = 0xA2,
};
// The transaction number of tunnelled Modbus, whose reply carries a Modbus PDU.
constexpr std::uint8_t kTunnelTransnum = 0xBA;

unsigned Get16(const std::uint8_t* p) {
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}

// Registers first..first+count-1 from a byte address.
std::string Registers(unsigned byteAddress, unsigned count) {
    // Registers are two bytes wide and numbered from 1: byte address 198 is register 100, and 20
    // registers from there read "4x 100..119".
    const unsigned first = byteAddress / 2 + 1;
    std::string s = "4x " + std::to_string(first);
    if (count != 1) s += ".." + std::to_string(first + count - 1);
    return s;
}

std::string Words(std::size_t bytes) {
    const std::size_t n = bytes / 2;
    return std::to_string(n) + (n == 1 ? " register" : " registers");
}

std::string BodySummary(const std::vector<std::uint8_t>& b) {
    if (b.size() < 2) return "message cut short";
    const std::size_t n = b.size();
    // The second body byte is the transaction number, which pairs a reply with its request.
    const std::string tn = " tn " + std::to_string(b[1]);
    switch (b[0]) {
        case kRead:
            if (n < 6) break;
            // The count is sent less one: 19 in b[5] means 20 registers, and 1u keeps 255 from
            // wrapping to 0.
            return "read " + Registers(Get16(&b[2]), b[5] + 1u) + tn;
        case kPriorityRead:
            if (n < 10) break;
            return "priority read " + Registers(Get16(&b[5]), b[9] + 1u) + tn;
        case kWrite:
            if (n < 6) break;
            // A write has no count of its own here; it follows from the data after the first six
            // bytes, so a body of 10 bytes writes 2 registers.
            return "write " + Registers(Get16(&b[2]), static_cast<unsigned>((n - 6) / 2)) + tn;
        case kPriorityWrite:
            if (n < 5) break;
            return "priority write " + Registers(Get16(&b[3]), static_cast<unsigned>((n - 5) / 2)) +
                   tn;
        case kTunnel:
            if (n < 5) break;
            // The Modbus PDU starts at b[4], and the length test above leaves it at least its
            // function code.
            return "tunnelled " + requestSummary(&b[4], n - 4, kNoUnit);
        case kReadReply:
            return "reply " + Words(n > 4 ? n - 4 : 0) + tn;
        case kPriorityReadReply:
            if (n < 5) break;
            // A status other than 0 is an error code, and no register data is counted then.
            if (b[4] != 0) return "error reply " + std::to_string(b[4]) + tn;
            return "reply " + Words(n > 7 ? n - 7 : 0) + tn;
        case kWriteReply:
            return "reply write done" + tn;
        case kPriorityWriteReply:
            if (n < 5) break;
            // Must come before the status test: in a tunnelled reply b[4] is the Modbus function
            // code, which would otherwise be shown as an error.
            if (b[1] == kTunnelTransnum) return "tunnelled " + replySummary(&b[4], n - 4);
            if (b[4] != 0) return "error reply " + std::to_string(b[4]) + tn;
            return "reply write done" + tn;
        case kErrorReply:
            if (n < 3) break;
            return "error reply " + std::to_string(b[2]) + tn;
        default: {
            char op[24];
            std::snprintf(op, sizeof op, "opcode 0x%02X", b[0]);
            return op + tn;
        }
    }
    char op[40];
    std::snprintf(op, sizeof op, "opcode 0x%02X cut short", b[0]);
    return op;
}

std::string ControlSummary(std::uint8_t c) {
    switch (c) {
        case DC1:
            return "ACK DC1";
        case DC2:
            return "ACK DC2";
        case NAK:
            return "NAK";
        case ENQ:
            return "ENQ";
        case SYN:
            return "SYN";
        default: {
            char s[32];
            std::snprintf(s, sizeof s, "link character 0x%02X", c);
            return s;
        }
    }
}

// DLE SOH seq route DLE STX body DLE ETX check: the body unstuffed and the check verified.
std::string FrameSummary(const std::vector<std::uint8_t>& b) {
    const std::size_t n = b.size();
    if (n < 3) return "frame cut short";
    const std::uint8_t sequence = b[2];
    std::size_t i = 3;
    // Skips the route, which is not shown, up to DLE STX.
    while (i + 1 < n && !(b[i] == DLE && b[i + 1] == STX))
        ++i;
    if (i + 1 >= n) return "frame cut short";
    i += 2;
    std::vector<std::uint8_t> body;
    bool ended = false;
    // The bound keeps a byte after each DLE within reach. DLE ETX ends the body and leaves i on
    // the first check byte; 10 10 adds a single 10.
    for (; i + 1 < n; ++i) {
        if (b[i] != DLE) {
            body.push_back(b[i]);
            continue;
        }
        ++i;
        if (b[i] == ETX) {
            ended = true;
            ++i;
            break;
        }
        body.push_back(b[i]);  // a doubled DLE
    }
    if (!ended) return "frame cut short";
    std::string s = BodySummary(body);
    s += sequence == DC1 ? ", DC1" : sequence == DC2 ? ", DC2" : ", bad sequence";
    // The check covers everything after DLE SOH up to ETX: one byte of block check or two of
    // CRC-16 (high byte first).
    const std::size_t checkBytes = n - i;
    if (checkBytes == 1 || checkBytes == 2) {
        // The bytes do not say which mode the link uses, so the number left after ETX decides: one
        // is a block check, two a CRC.
        const bool crc = checkBytes == 2;
        // i - 2 bytes from b[2] run from the sequence character through ETX, still stuffed as on
        // the wire.
        if (!wire_checks::SymaxCheckGood(crc, &b[2], i - 2, &b[i]))
            s += crc ? ", bad CRC" : ", bad BCC";
    } else {
        s += ", check missing";
    }
    return s;
}

}  // namespace

bool symaxFrameGood(const std::vector<std::uint8_t>& f, bool crc) {
    const std::size_t checkBytes = crc ? 2 : 1;
    // At least 7 bytes with a block check, 8 with CRC, which keeps the closing DLE ETX clear of
    // the opening DLE SOH. What lies between them is not examined.
    if (f.size() < 2 + checkBytes + 4 || f[0] != DLE || f[1] != SOH) return false;
    const std::size_t end = f.size() - checkBytes;  // the check covers f[2..end)
    if (f[end - 2] != DLE || f[end - 1] != ETX) return false;
    return wire_checks::SymaxCheckGood(crc, &f[2], end - 2, &f[end]);
}

std::string symaxSummary(const std::vector<std::uint8_t>& bytes) {
    // Must come first, since the fill test below would hold for no bytes at all.
    if (bytes.empty()) return "nothing";
    bool allFill = true;
    for (std::uint8_t c : bytes)
        allFill = allFill && c == FILL;
    if (allFill) return bytes.size() == 1 ? "fill" : std::to_string(bytes.size()) + " fill";
    // Two bytes starting with DLE are a link character; longer runs are tried as a frame next.
    if (bytes.size() == 2 && bytes[0] == DLE) return ControlSummary(bytes[1]);
    if (bytes.size() >= 2 && bytes[0] == DLE && bytes[1] == SOH) return FrameSummary(bytes);
    return "noise";
}

}  // namespace traffic
