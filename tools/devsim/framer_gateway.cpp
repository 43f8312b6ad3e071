/*
 * Answers text command lines from the holding registers of the station's first unit. Receive
 * collects characters up to a CR and hands the line to Answer, which parses it with Split; each CR
 * produces one reply, even after an empty or overlong line. The route accepted last stays in force
 * between lines and decides whether R and W are served.
 */
#include "tools/devsim/framer_gateway.h"

#include <mutex>

namespace devsim {

namespace {

constexpr size_t kMaxLine = 1024;
constexpr uint32_t kHighestRegister = 8192;
constexpr uint32_t kMaxRead = 128;
constexpr int kMaxDrops = 8;
const char* const kRefused = "?\r";

// Splits "X n n n" into the command letter and its numbers; false when any field is not a
// decimal number of at most 5 digits, or the letter stands not alone.
bool Split(const std::string& line, char* command, std::vector<uint32_t>* numbers) {
    size_t at = 0;
    auto skipSpaces = [&] {
        while (at < line.size() && line[at] == ' ')
            ++at;
    };
    skipSpaces();
    if (at >= line.size()) return false;
    *command = line[at++];
    if (at < line.size() && line[at] != ' ') return false;
    for (;;) {
        skipSpaces();
        if (at >= line.size()) return true;
        uint32_t v = 0;
        size_t digits = 0;
        for (; at < line.size() && line[at] != ' '; ++at, ++digits) {
            // The sixth digit is refused, so a number is at most 99999 and the register sums in
            // Answer cannot overflow 32 bits.
            if (line[at] < '0' || line[at] > '9' || digits == 5) return false;
            v = v * 10 + static_cast<uint32_t>(line[at] - '0');
        }
        numbers->push_back(v);
    }
}

}  // namespace

std::string GatewayFramer::Answer(const std::string& line) {
    char command = 0;
    std::vector<uint32_t> n;
    if (!Split(line, &command, &n)) return kRefused;
    if (command == 'A') {
        // A refused route leaves the previous one in force, while a bare "A" is accepted and
        // clears it.
        if (n.size() > kMaxDrops) return kRefused;
        for (uint32_t d : n)
            if (d > 255) return kRefused;
        routed_ = !n.empty() && n.back() == drop_;
        return "\r";
    }
    if ((command != 'R' && command != 'W') || n.size() < 2 || !routed_) return kRefused;
    uint32_t first = n[0];
    // W has no count field: "W 10 5 6" gives three numbers, hence a count of 2, and writes
    // registers 10 and 11.
    uint32_t count = command == 'R' ? n[1] : static_cast<uint32_t>(n.size() - 1);
    const HandlerOptions& o = station_.options();
    // Registers are numbered from 1, so the last one touched is first + count - 1: "R 8192 1"
    // stays within kHighestRegister, "R 8192 2" does not.
    if (first < 1 || count < 1 || first + count - 1 > kHighestRegister ||
        first + count - 1 > o.size || FaultCode(o, first, count))
        return kRefused;
    UnitMemory& m = *station_.units().front().memory;
    // Held until the return, so that a command over several registers is one step to other code
    // that takes this mutex.
    std::lock_guard<std::mutex> lock(m.mutex);
    if (command == 'W') {
        // All values are checked before the first is stored, so a refused W changes no register.
        for (uint32_t i = 0; i < count; ++i) {
            if (n[1 + i] > 0xFFFF) return kRefused;
        }
        for (uint32_t i = 0; i < count; ++i)
            m.holding[first - 1 + i] = static_cast<uint16_t>(n[1 + i]);
        RunCommandRegister(m);
        return "\r";
    }
    // R must have exactly two numbers; the test further up only asked for at least two.
    if (n.size() != 2 || count > kMaxRead) return kRefused;
    std::string values;
    for (uint32_t i = 0; i < count; ++i) {
        if (i) values += ',';
        values += std::to_string(m.holding[first - 1 + i]);
    }
    return values + "\r";
}

void GatewayFramer::Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) {
    for (size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(data[i] & 0x7F);
        if (c == '\n') continue;  // a client that ends its lines with CR LF
        if (c != '\r') {
            if (line_.size() < kMaxLine)
                line_ += c;
            else
                overlong_ = true;
            continue;
        }
        std::string answer = overlong_ ? kRefused : Answer(line_);
        line_.clear();
        overlong_ = false;
        out.push_back(Exchange{{answer.begin(), answer.end()}, false, {}});
    }
}

void GatewayFramer::Corrupt(std::vector<uint8_t>& frame) const {
    // A bare CR becomes "?" CR, and a line of values one that starts with no digit.
    if (frame.size() == 1)
        frame.insert(frame.begin(), '?');
    else if (!frame.empty())
        frame[0] = '?';
}

}  // namespace devsim
