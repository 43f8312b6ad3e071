#include "desktop/engine/internal/symax_receiver.h"

#include "fieldbus/symax_frame.h"
#include "wire_checks/symax_checks.h"

namespace engine::symax {

void FrameReader::start() {
    // Begun again inside a frame: the unfinished one (less the DLE SOH just kept) is given up.
    if (state_ != kIdle && tap_ != nullptr && rawLength_ > 2)
        tap_->dropped(raw_, rawLength_ - 2, traffic::DropReason::kIncomplete);
    flushBetween();
    raw_[0] = kDle;
    raw_[1] = kSoh;
    rawLength_ = 2;
    state_ = kSequence;
    bad_ = false;
    check_ = wire_checks::SymaxCheckStart(crc_);
    routeLength_ = bodyLength_ = checkCount_ = 0;
}

void FrameReader::add(uint8_t b) {
    check_ = wire_checks::SymaxCheckAdd(crc_, check_, b);
}

void FrameReader::flushBetween() {
    if (betweenLength_ == 0) return;
    if (tap_ != nullptr) {
        if (betweenFill_)
            tap_->received(between_, betweenLength_, -1);
        else
            tap_->dropped(between_, betweenLength_, traffic::DropReason::kNoise);
    }
    betweenLength_ = 0;
}

void FrameReader::between(uint8_t b) {
    if (tap_ == nullptr || !tap_->active()) return;
    const bool fill = b == kFill;
    if (betweenLength_ == kBetweenRun || (betweenLength_ > 0 && fill != betweenFill_))
        flushBetween();
    betweenFill_ = fill;
    between_[betweenLength_++] = b;
}

void FrameReader::tapPair(uint8_t c, bool received) {
    if (tap_ == nullptr || !tap_->active()) return;
    flushBetween();
    const uint8_t pair[2] = {kDle, c};
    if (received)
        tap_->received(pair, 2, -1);
    else
        tap_->dropped(pair, 2, traffic::DropReason::kNoise);
}

void FrameReader::feed(const uint8_t* bytes, int32_t length, LinkSink& sink) {
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (state_ != kIdle) keep(b);
        if (state_ == kCheck) {  // check bytes are taken as they come, DLE or not
            checkBytes_[checkCount_++] = b;
            if (checkCount_ == (crc_ ? 2 : 1)) finish(sink);
            continue;
        }
        if (!afterDle_) {
            if (b == kDle) {
                afterDle_ = true;
            } else if (state_ == kSequence) {
                sequence_ = b;
                add(b);
                state_ = kRoute;
            } else if (state_ == kRoute) {
                add(b);
                if (routeLength_ < kMaxRouteChars)
                    route_[routeLength_++] = b;
                else
                    bad_ = true;
            } else if (state_ == kBody) {
                add(b);
                if (bodyLength_ < kMaxBody)
                    body_[bodyLength_++] = b;
                else
                    bad_ = true;
            } else {
                between(b);  // fill bytes and noise between frames
            }
            continue;
        }
        afterDle_ = false;
        switch (b) {
            case kSoh:  // also inside a frame: the partial one is forgotten
                start();
                break;
            case kDc1:
            case kDc2:
            case kNak:
            case kSyn:
            case kEnq:
                // Inside a frame the pair is no part of it.
                if (state_ != kIdle && rawLength_ >= 2) rawLength_ -= 2;
                tapPair(b, true);
                sink.linkItem(b);
                break;
            case kStx:
                if (state_ == kRoute) {
                    add(kDle);
                    add(kStx);
                    state_ = kBody;
                } else if (state_ != kIdle) {
                    bad_ = true;
                } else {
                    tapPair(b, false);
                }
                break;
            case kEtx:
                if (state_ == kRoute || state_ == kBody) {
                    // A frame without DLE STX after its route is refused once complete.
                    if (state_ == kRoute) bad_ = true;
                    add(kDle);
                    add(kEtx);
                    state_ = kCheck;
                    checkCount_ = 0;
                } else if (state_ == kIdle) {
                    tapPair(b, false);
                }
                break;
            case kDle:
                if (state_ == kBody) {  // a doubled data DLE: both enter the check
                    add(kDle);
                    add(kDle);
                    if (bodyLength_ < kMaxBody)
                        body_[bodyLength_++] = kDle;
                    else
                        bad_ = true;
                } else if (state_ != kIdle) {
                    bad_ = true;
                } else {
                    tapPair(b, false);
                }
                break;
            default:
                if (state_ != kIdle)
                    bad_ = true;
                else
                    tapPair(b, false);
                break;
        }
    }
}

void FrameReader::finish(LinkSink& sink) {
    state_ = kIdle;
    const bool checkGood =
        crc_ ? checkBytes_[0] == (check_ >> 8) && checkBytes_[1] == (check_ & 0xFF)
             : checkBytes_[0] == (check_ & 0xFF);
    auto refuse = [&](traffic::DropReason reason) {
        if (tap_ != nullptr) tap_->dropped(raw_, rawLength_, reason);
    };
    if (!checkGood || bad_) {
        const bool overlong = routeLength_ == kMaxRouteChars || bodyLength_ == kMaxBody;
        refuse(!checkGood ? (crc_ ? traffic::DropReason::kBadCrc : traffic::DropReason::kBadBcc)
               : overlong ? traffic::DropReason::kTooLong
                          : traffic::DropReason::kNoise);
        return sink.badFrame();
    }
    // A frame with another sequence character is not ours to acknowledge.
    if (sequence_ != kDc1 && sequence_ != kDc2) return refuse(traffic::DropReason::kNoise);
    uint8_t drops[kMaxDrops];
    int n = decodeRoute(route_, routeLength_, drops);
    if (n < 0) {
        refuse(traffic::DropReason::kNoise);
        return sink.badFrame();
    }
    sink.frame(sequence_, drops, n, body_, bodyLength_);
}

}  // namespace engine::symax
