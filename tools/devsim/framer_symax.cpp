/*
 * Runs the controller's end of a Sy/Max link as two halves fed by one byte stream. Byte resolves
 * DLE pairs and passes frame content to State, which checks a request step by step until FrameGood
 * acknowledges it and builds the reply. Control pairs drive the sending half: while awaiting_ is
 * set, one reply is held in sending_, and an acknowledgement, a refusal or a quiet line decides
 * whether it is released, sent again or asked about.
 */
#include "tools/devsim/framer_symax.h"

#include <algorithm>

#include "fieldbus/message_buffer.h"
#include "fieldbus/symax_frame.h"
#include "fieldbus/symax_link.h"
#include "fieldbus/symax_route.h"
#include "tools/devsim/symax_handler.h"
#include "wire_checks/symax_checks.h"

namespace devsim {

using namespace fieldbus::symax;

namespace {

constexpr size_t kRouteRoom = 2 * fieldbus::kMaxRouteDrops;
// Resends allowed after the first sending, so a reply goes out at most 9 times unless a SYN renews
// the count.
constexpr int kRetries = 8;
constexpr int kEnquiries = 32;
static_assert(kMaxSymaxBody == fieldbus::kMaxReceivedBody, "a master takes what we send");

// The route back: the request's drops in reverse order, each pair of characters as received.
std::vector<uint8_t> RouteBack(const std::vector<uint8_t>& route) {
    std::vector<uint8_t> back;
    // The characters '1' '2' '3' '4' come back as '3' '4' '1' '2'; an odd last character keeps its
    // place at the end.
    for (size_t pair = route.size() / 2; pair-- > 0;) {
        back.push_back(route[2 * pair]);
        back.push_back(route[2 * pair + 1]);
    }
    if (route.size() % 2) back.push_back(route.back());
    return back;
}

// True when the route ends at our drop.
bool LeadsTo(const std::vector<uint8_t>& chars, uint8_t drop) {
    // State keeps a route within kRouteRoom characters, which leaves space for the two 0xFF bytes
    // put after it.
    uint8_t area[kRouteRoom + 2];
    std::copy(chars.begin(), chars.end(), area);
    area[chars.size()] = 0xFF;
    area[chars.size() + 1] = 0xFF;
    fieldbus::Route r;
    return fieldbus::DecodeSymaxRoute(area, chars.size() + 2, &r) && r.count > 0 &&
           r.drops[r.count - 1] == drop;
}

}  // namespace

// Until a first frame arrives, an enquiry is answered with NAK. The enquiry pace has a floor: a
// charMicros of 1000 gives 12 ms, raised to 100.
SymaxFramer::SymaxFramer(const Station& station, const FramerSettings& settings)
    : station_(station),
      settings_(settings.symax),
      faults_(settings.faults),
      // About 12 characters, as a master paces its enquiries, but never quicker than a busy
      // client can answer.
      enquiryMs_(std::max(100, settings.charMicros * 12 / 1000)),
      ackChar_(NAK),
      txSequence_(DC1) {
    body_.reserve(kMaxSymaxBody);
}

void SymaxFramer::SendControl(uint8_t c, std::vector<Exchange>& out) {
    Exchange ex;
    ex.reply = {DLE, c};
    ex.link = true;
    out.push_back(std::move(ex));
}

void SymaxFramer::Add(uint8_t b) {
    rxCheck_ = wire_checks::SymaxCheckAdd(settings_.crc, rxCheck_, b);
}

void SymaxFramer::Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) {
    for (size_t i = 0; i < length; ++i)
        Byte(data[i], out);
}

void SymaxFramer::Byte(uint8_t b, std::vector<Exchange>& out) {
    if (afterDle_) {
        afterDle_ = false;
        switch (b) {
            case SOH:  // also inside a frame: the partial one is forgotten
                rx_ = kIdle;
                State(true, b, out);
                return;
            case ENQ:
                if (!(faults_ && faults_->plan().noAck && ackChar_ != NAK))
                    SendControl(ackChar_, out);
                return;
            case DC1:
            case DC2:
                Acknowledged(b, out);
                return;
            case NAK:
                Refused(out);
                return;
            case SYN:  // the master is busy: a fresh set of retries, and this one counts
                // Refused takes one off again, leaving 7, so a master that keeps sending SYN does
                // not use the retries up.
                retries_ = kRetries;
                Refused(out);
                return;
            default:
                State(true, b, out);
                return;
        }
    }
    if (checkByte_) {
        // A check byte may have the value of DLE, so it must reach State before the DLE test
        // below, which would hold it as the first half of a pair.
        checkByte_ = false;
        State(false, b, out);
        return;
    }
    if (b == DLE) {
        afterDle_ = true;
        return;
    }
    State(false, b, out);
}

void SymaxFramer::State(bool pair, uint8_t b, std::vector<Exchange>& out) {
    switch (rx_) {
        case kIdle:
            // Noise on an idle line is passed over without a NAK.
            if (!pair || b != SOH) return;
            rxCheck_ = wire_checks::SymaxCheckStart(settings_.crc);
            route_.clear();
            body_.clear();
            rx_ = kSequence;
            return;
        case kSequence:
            if (pair || (b != DC1 && b != DC2)) return FrameError(out);
            rxSequence_ = b;
            Add(b);
            rx_ = kRoute;
            return;
        case kRoute:
            if (!pair) {
                if (route_.size() >= kRouteRoom) return FrameError(out);
                route_.push_back(b);
                Add(b);
                return;
            }
            if (b != STX) return FrameError(out);
            Add(DLE);
            Add(STX);
            rx_ = kBody;
            return;
        case kBody:
            if (pair && b == ETX) {
                Add(DLE);
                Add(ETX);
                checkByte_ = true;
                // A CRC comes high byte first; a block check is a single byte and goes straight to
                // the low-byte comparison.
                rx_ = settings_.crc ? kCrcHigh : kCheck;
                return;
            }
            if (body_.size() >= kMaxSymaxBody || (pair && b != DLE)) return FrameError(out);
            if (pair) Add(DLE);  // a doubled data DLE counts twice
            Add(b);
            body_.push_back(b);
            return;
        case kCrcHigh:
            if (b != (rxCheck_ >> 8)) return FrameError(out);
            checkByte_ = true;
            rx_ = kCheck;
            return;
        case kCheck:
            if (b != (rxCheck_ & 0xFF)) return FrameError(out);
            return FrameGood(out);
    }
}

void SymaxFramer::FrameError(std::vector<Exchange>& out) {
    // With rx_ idle, State ignores what is left of the bad frame until the next DLE SOH.
    rx_ = kIdle;
    checkByte_ = false;
    ackChar_ = NAK;
    SendControl(NAK, out);
}

void SymaxFramer::FrameGood(std::vector<Exchange>& out) {
    rx_ = kIdle;
    FaultState::FrameAction action = faults_ ? faults_->NextFrame() : FaultState::kTake;
    if (action == FaultState::kNak) {
        ackChar_ = NAK;
        SendControl(NAK, out);
        return;
    }
    if (action == FaultState::kSyn) {  // as a device without a free buffer: the frame is lost
        SendControl(SYN, out);
        return;
    }
    ackChar_ = rxSequence_;
    if (!(faults_ && faults_->plan().noAck)) SendControl(rxSequence_, out);

    uint8_t reply[kMaxSymaxBody];
    size_t length;
    if (LeadsTo(route_, settings_.drop)) {
        // The first unit's memory serves the request, so the station needs at least one unit.
        UnitMemory& memory = *station_.units().front().memory;
        length = HandleSymaxMessage(memory, station_.options(), body_.data(), body_.size(), reply);
    } else {
        length = SymaxErrorReply(body_.data(), body_.size(), kSymaxIllegalRoute, reply);
    }
    // A new request means the master gave up on the reply still waiting: it is dropped.
    std::vector<uint8_t> back = RouteBack(route_);
    // AppendSymaxFrame adds to sending_, so the old reply must go first. If that was still
    // unacknowledged, txSequence_ has not moved and the new reply reuses its character.
    sending_.clear();
    fieldbus::AppendSymaxFrame(settings_.crc, txSequence_, back.data(), back.size(), reply, length,
                               sending_);
    awaiting_ = true;
    retries_ = kRetries;
    enquiries_ = kEnquiries;
    out.push_back(Exchange{sending_, false, {}});
}

void SymaxFramer::Acknowledged(uint8_t b, std::vector<Exchange>& out) {
    if (!awaiting_) return;
    // The other sequence character does not confirm this reply, so it counts as a refusal and
    // costs a retry. A match moves the sequence on, DC1 to DC2 and back.
    if (b != txSequence_) return Refused(out);
    awaiting_ = false;
    txSequence_ = txSequence_ == DC1 ? DC2 : DC1;
}

void SymaxFramer::Refused(std::vector<Exchange>& out) {
    if (!awaiting_) return;
    if (retries_ == 0) {  // refused too often: given up
        awaiting_ = false;
        return;
    }
    --retries_;
    enquiries_ = kEnquiries;
    out.push_back(Exchange{sending_, true, {}});
}

void SymaxFramer::Silence(std::vector<Exchange>& out) {
    if (!awaiting_) return;
    // After 32 enquiries without an answer the next quiet period ends the wait, and Pending turns
    // false.
    if (enquiries_ == 0) {  // never acknowledged: given up
        awaiting_ = false;
        return;
    }
    --enquiries_;
    SendControl(ENQ, out);
}

// A frame without DLE STX, such as a two-byte control pair, is left unchanged.
void SymaxFramer::Corrupt(std::vector<uint8_t>& frame) const {
    // The opcode, first byte of the body: the check then fails.
    for (size_t i = 0; i + 2 < frame.size(); ++i)
        if (frame[i] == DLE && frame[i + 1] == STX) {
            frame[i + 2] ^= 0x01;
            return;
        }
}

void SymaxFramer::Garble(std::vector<uint8_t>& frame) const {
    // A reply frame ends in a check byte; inverting it makes the check fail while the body stays
    // intact.
    if (!frame.empty()) frame.back() ^= 0xFF;
}

}  // namespace devsim
