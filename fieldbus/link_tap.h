// The frame tap of the link library: every frame any link sends or receives, and every run of
// received bytes it drops with the reason, goes to the listeners of one process-wide tap. With
// no listener each call is one atomic load and builds nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "traffic/frame_record.h"
#include "traffic/frame_tap.h"
#include "traffic/symax_cutter.h"

namespace fieldbus {

struct LinkHandle;

traffic::FrameTap& LinkTrafficTap();

inline bool LinkTapping() {
    return LinkTrafficTap().listening();
}

// What a handle keeps for its trace, touched only while someone listens.
struct LinkTrace {
    std::int64_t sentMicros = traffic::kNoRoundTrip;  // when the request in flight went out
    std::uint8_t requestFunction = 0;
    std::vector<std::uint8_t> received;  // bytes of the frame or run being received
    bool runTooLong = false;             // the run in `received` began as a frame too long
    // An ASCII frame ends at its CR and is held in `received` until its LF has come too.
    bool holding = false;
    traffic::DropReason heldReason = traffic::DropReason::kNone;
    std::uint8_t heldUnit = 0;
    int heldFunction = 0;
    // Sy/Max: the link's bytes in each direction cut into frames.
    traffic::SymaxCutter sendCut;
    traffic::SymaxCutter receiveCut;
};

// A request went out whole; notes its time and function for the reply's round trip and checks.
void TapSent(LinkHandle* h, const std::uint8_t* bytes, std::size_t length, std::uint8_t function);
// A whole frame came in with this unit and function: a reply, or dropped when its unit or
// function does not belong to the request.
void TapReceived(LinkHandle* h, const std::uint8_t* bytes, std::size_t length, std::uint8_t unit,
                 int function);
void TapDropped(LinkHandle* h, const std::uint8_t* bytes, std::size_t length,
                traffic::DropReason reason);
// A frame that is neither request nor reply (a link character, fill), as it is.
void TapLinkFrame(LinkHandle* h, traffic::Direction direction, const std::uint8_t* bytes,
                  std::size_t length);
// A reply known good by a protocol without unit or function (Sy/Max): received, with its
// round trip from the last request sent.
void TapReply(LinkHandle* h, const std::uint8_t* bytes, std::size_t length);

}  // namespace fieldbus
