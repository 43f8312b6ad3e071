/*
 * Runs one thread that reads the pty, rebuilds link frames byte by byte, and sends back
 * acknowledgements and replies. Each byte goes through take(); a frame whose check matches reaches
 * frameDone(), which records and acknowledges it, and answer() then queues the reply that
 * replyTo() builds. sendDue() empties that queue on every pass of the loop, so delayed replies go
 * out without holding up reception. The receive state and the queue belong to the thread alone,
 * while the records and the memory are shared with the test under mutex_.
 */
#include "scripted_symax_device.h"

#include "fieldbus/modbus_wire.h"
#include "fieldbus/symax_frame.h"
#include "platform/tick.h"
#include "platform/wait.h"
#include "wire_checks/symax_checks.h"

namespace enginetest {

namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kDle = 0x10, kDc1 = 0x11,
                  kDc2 = 0x12, kNak = 0x15, kFill = 0xFE;

// Big-endian word at an offset, or 0 when the two bytes do not both lie inside the buffer, so
// short bodies can be parsed before their length is known.
uint16_t get16(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? fieldbus::Get16(b.data() + at) : 0;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The signed difference keeps this right when the tick counter wraps: with at = 0xFFFFFFF0 and a
// tick of 0x10 the difference is 32, so the time has come. It holds for spans below 2^31 ms.
bool due(uint32_t at) {
    return static_cast<int32_t>(platform::TickMs() - at) >= 0;
}

}  // namespace

// The thread must be joined before the pty is closed, since it reads and writes the master until
// it sees stop_. It is not joinable if start() failed or was not called.
ScriptedSymaxDevice::~ScriptedSymaxDevice() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    platform::PtyClose(&pty_);
}

bool ScriptedSymaxDevice::start() {
    int err = 0;
    if (!platform::PtyOpen(&pty_, &err)) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

std::vector<ScriptedSymaxDevice::Frame> ScriptedSymaxDevice::frames() {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

std::vector<uint8_t> ScriptedSymaxDevice::wire() {
    std::lock_guard<std::mutex> guard(mutex_);
    return wire_;
}

// Looks the address up without inserting it, so unwritten registers keep their computed value:
// holding(3) is 0xA503 until something writes it.
uint16_t ScriptedSymaxDevice::holding(int address) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = holding_.find(address);
    return it == holding_.end() ? valueOf(address) : it->second;
}

uint8_t ScriptedSymaxDevice::coil(int address) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = coils_.find(address);
    return it == coils_.end() ? static_cast<uint8_t>(address % 2) : it->second;
}

int ScriptedSymaxDevice::replies() {
    std::lock_guard<std::mutex> guard(mutex_);
    return replies_;
}

void ScriptedSymaxDevice::run() {
    uint8_t buf[256];
    while (!stop_) {
        if (platform::WaitReadable(pty_.master, 2)) {
            int err = 0;
            long n = platform::SerialRead(pty_.master, buf, sizeof buf, &err);
            if (n > 0) {
                {
                    // The lock ends before take() runs, because frameDone() and replyTo() lock the
                    // same non-recursive mutex further down that call.
                    std::lock_guard<std::mutex> guard(mutex_);
                    wire_.insert(wire_.end(), buf, buf + n);
                }
                for (long i = 0; i < n; ++i)
                    take(buf[i]);
            }
        }
        sendDue();
    }
}

void ScriptedSymaxDevice::send(const std::vector<uint8_t>& bytes) {
    int err = 0;
    platform::SerialWrite(pty_.master, bytes.data(), bytes.size(), &err);
}

void ScriptedSymaxDevice::take(uint8_t b) {
    // The check byte is handled before any DLE test, as it may itself be 0x10 and must not be
    // taken for the start of a control pair.
    if (state_ == kCheck) {
        state_ = kIdle;
        if (b == (check_ & 0xFF)) {
            frameDone();
        } else if (!silent) {
            // Remembered so that a later DLE ENQ gets the refusal again. The damaged frame is not
            // recorded and lastSequence_ stays, so its resend counts as new.
            lastAck_ = kNak;
            send({kDle, kNak});
        }
        return;
    }
    if (!afterDle_) {
        if (b == kDle) {
            afterDle_ = true;
            return;
        }
        if (state_ == kIdle) return;  // fill bytes
        check_ = wire_checks::SymaxCheckAdd(false, check_, b);
        if (state_ == kSequence) {
            current_.sequence = b;
            state_ = kRoute;
        } else if (state_ == kRoute) {
            current_.route.push_back(b);
        } else {
            current_.body.push_back(b);
        }
        return;
    }
    afterDle_ = false;
    switch (b) {
        // Starts afresh from any state, dropping a partly received frame. The check is zeroed
        // here, so DLE SOH itself does not enter it.
        case kSoh:
            current_ = Frame();
            check_ = 0;
            state_ = kSequence;
            return;
        case kEnq:
            if (!silent) send({kDle, lastAck_});
            return;
        case kDc1:
        case kDc2:
        case kNak:
            return;  // the link's answers to the replies: the replies are not sent again
        default:
            break;
    }
    if (state_ == kIdle) return;
    // Both bytes of a pair count, including DLE STX and the closing DLE ETX, so the sum is
    // complete when kCheck is entered.
    check_ = wire_checks::SymaxCheckAdd(false, check_, kDle);
    check_ = wire_checks::SymaxCheckAdd(false, check_, b);
    if (b == kStx) {
        state_ = kBody;
    } else if (b == kEtx) {
        state_ = kCheck;
    } else if (b == kDle) {  // a data DLE, sent twice: both entered the check above
        current_.body.push_back(kDle);
    }
}

void ScriptedSymaxDevice::frameDone() {
    Frame f = current_;
    f.repeat = f.sequence == lastSequence_;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.push_back(f);
    }
    // Leaves before lastSequence_ is updated: a frame sent again once silence ends is carried out,
    // not taken as a repeat of the one that went unanswered.
    if (silent) return;
    lastAck_ = f.sequence;
    send({kDle, f.sequence});
    if (f.repeat) return;
    lastSequence_ = f.sequence;
    // Sent directly, while answer() only queues, so the old frame goes out ahead of the new reply.
    // The flag is used up even if no reply has been sent yet.
    if (repeatLastReply.exchange(false) && !lastReplyFrame_.empty()) send(lastReplyFrame_);
    answer(f);
}

void ScriptedSymaxDevice::answer(const Frame& f) {
    // Writes take effect here, on receipt, even when their reply is delayed. A body that gives no
    // reply has still been acknowledged.
    std::vector<uint8_t> reply = replyTo(f.body);
    if (reply.empty()) return;
    Scheduled s;
    s.due = platform::TickMs();
    const int late = lateReplies.load();
    if (late != 0) s.due += static_cast<uint32_t>(replyDelayMs.load());
    if (late > 0) --lateReplies;
    // The route back: the drops in reverse order, each pair as received.
    for (size_t pair = f.route.size() / 2; pair-- > 0;) {
        s.route.push_back(f.route[2 * pair]);
        s.route.push_back(f.route[2 * pair + 1]);
    }
    s.body = std::move(reply);
    scheduled_.push_back(std::move(s));
}

void ScriptedSymaxDevice::sendDue() {
    // Only the front is tested, so replies keep the order of their requests: one not yet due holds
    // back those behind it.
    while (!scheduled_.empty() && due(scheduled_.front().due)) {
        Scheduled s = std::move(scheduled_.front());
        scheduled_.pop_front();
        // Dropped for good, without using up a sequence character or being counted.
        if (silent) continue;
        std::vector<uint8_t> frame;
        fieldbus::AppendSymaxFrame(false, txSequence_, s.route.data(), s.route.size(),
                                   s.body.data(), s.body.size(), frame);
        for (int i = 0; i < 10; ++i)
            frame.push_back(kFill);
        txSequence_ = txSequence_ == kDc1 ? kDc2 : kDc1;
        lastReplyFrame_ = frame;
        send(frame);
        std::lock_guard<std::mutex> guard(mutex_);
        ++replies_;
    }
}

// Holds the mutex throughout, so the test sees a write of several registers whole. That is why the
// lambdas below repeat the lookups of holding() and coil(), which would lock it again. An empty
// result means no reply.
std::vector<uint8_t> ScriptedSymaxDevice::replyTo(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    if (body.size() < 2) return out;
    std::lock_guard<std::mutex> guard(mutex_);
    auto holdingAt = [&](int a) {
        auto it = holding_.find(a);
        return it == holding_.end() ? valueOf(a) : it->second;
    };
    auto coilAt = [&](int a) {
        auto it = coils_.find(a);
        return it == coils_.end() ? static_cast<uint8_t>(a % 2) : it->second;
    };
    // The address field is twice the register number and the count field one less than the count:
    // 00 14 and 00 02 read registers 10 to 12.
    if (body[0] == 0x00 && body.size() >= 6) {  // native read
        const int first = get16(body, 2) / 2, count = get16(body, 4) + 1;
        out = {0x86, body[1], 0x00, 0x00};
        for (int i = 0; i < count; ++i)
            put16(out, holdingAt(first + i));
        return out;
    }
    if (body[0] == 0x02 && body.size() >= 6) {  // native write, values then FF FF
        const int first = get16(body, 2) / 2;
        // Stopping at + 3 short of the end leaves out the two trailing bytes: a 10-byte body
        // stores the words at 4 and 6.
        for (size_t at = 4, i = 0; at + 3 < body.size(); at += 2, ++i)
            holding_[first + static_cast<int>(i)] = get16(body, at);
        return {0x80, body[1]};
    }
    if (body[0] == 0x20 && body.size() >= 9) {  // priority read
        const int first = get16(body, 5) / 2, count = get16(body, 7) + 1;
        out = {0x90, body[1], 0x00, 0x00, 0x00, body[5], body[6]};
        for (int i = 0; i < count; ++i)
            put16(out, holdingAt(first + i));
        return out;
    }
    if (body[0] == 0x1E && body.size() >= 7) {  // priority write, values after the address
        const int first = get16(body, 3) / 2;
        // With no trailer the words run to the end of the body. They are stored whatever flag and
        // status the reply is set to carry.
        for (size_t at = 5, i = 0; at + 1 < body.size(); at += 2, ++i)
            holding_[first + static_cast<int>(i)] = get16(body, at);
        return {0x92,
                body[1],
                0x00,
                static_cast<uint8_t>(priorityWriteFlag ? 0x80 : 0x00),
                static_cast<uint8_t>(priorityWriteStatus.load()),
                body[3],
                body[4]};
    }
    if (body[0] != 0x22 || body.size() < 5 || body[1] != 0xBA || body[2] != 0xD5) return out;
    // Tunnelled Modbus: address byte, function, data.
    const uint8_t unit = body[3], function = body[4];
    const int first = get16(body, 5), count = get16(body, 7);
    out = {0x92, 0xBA, 0xD5, unit, function};
    switch (function) {
        case 1:
        // Shares the coil memory with function 1, so a written coil shows in both.
        case 2: {
            out.push_back(static_cast<uint8_t>((count + 7) / 8));
            std::vector<uint8_t> bits(static_cast<size_t>((count + 7) / 8), 0);
            // Lowest bit first: of 9 coils, the ninth lands in bit 0 of the second byte.
            for (int i = 0; i < count; ++i)
                if (coilAt(first + i)) bits[static_cast<size_t>(i / 8)] |= 1 << (i % 8);
            out.insert(out.end(), bits.begin(), bits.end());
            break;
        }
        case 3:
        // Input registers come straight from valueOf(), so writes to holding registers do not show
        // here.
        case 4:
            out.push_back(static_cast<uint8_t>(2 * count));
            for (int i = 0; i < count; ++i)
                put16(out, function == 3 ? holdingAt(first + i) : valueOf(first + i));
            break;
        case 5:
            // Only FF00 turns the coil on; any other value turns it off.
            coils_[first] = get16(body, 7) == 0xFF00 ? 1 : 0;
            out.insert(out.end(), body.begin() + 5, body.begin() + 9);
            break;
        case 6:
            holding_[first] = get16(body, 7);
            out.insert(out.end(), body.begin() + 5, body.begin() + 9);
            break;
        case 15:
            for (int i = 0; i < count; ++i)
                coils_[first + i] = (body[10 + static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
            out.insert(out.end(), body.begin() + 5, body.begin() + 9);
            break;
        case 16:
            for (int i = 0; i < count; ++i)
                holding_[first + i] = get16(body, 10 + 2 * static_cast<size_t>(i));
            out.insert(out.end(), body.begin() + 5, body.begin() + 9);
            break;
        default:  // illegal function
            // Overwrites the function already placed in the reply, so 0x2B goes back as 0xAB,
            // followed by exception code 1.
            out[4] = static_cast<uint8_t>(function | 0x80);
            out.push_back(1);
            break;
    }
    return out;
}

}  // namespace enginetest
