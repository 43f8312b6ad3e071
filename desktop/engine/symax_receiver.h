// Splits the bytes a Sy/Max device sends into link items: acknowledgements and other DLE pairs
// between or inside frames, and whole frames checked against their block check or CRC. Runs on
// the stream thread only, one byte at a time, so nothing waits for a frame to be complete and
// no buffer grows with what the line brings: a frame holds at most its route and kMaxBody
// body bytes, and a longer one is refused like a bad one.
#pragma once
#include <cstdint>

#include "desktop/engine/symax_wire.h"

namespace engine::symax {

class LinkSink {
  public:
    virtual ~LinkSink() = default;
    // DLE followed by DC1, DC2, NAK, SYN or ENQ, wherever it came.
    virtual void linkItem(uint8_t c) = 0;
    // A frame with a good check, sequence character DC1 or DC2 and a valid route.
    virtual void frame(uint8_t sequence, const uint8_t* drops, int dropCount, const uint8_t* body,
                       int length) = 0;
    // A frame that must be refused with DLE NAK.
    virtual void badFrame() = 0;
};

class FrameReader {
  public:
    explicit FrameReader(bool crc) : crc_(crc) {}
    void feed(const uint8_t* bytes, int32_t length, LinkSink& sink);

  private:
    enum State { kIdle, kSequence, kRoute, kBody, kCheck };
    void start();
    void add(uint8_t b);
    void finish(LinkSink& sink);

    const bool crc_;
    State state_ = kIdle;
    bool afterDle_ = false;
    bool bad_ = false;  // overlong route or body, or a stray pair: refused at its end
    uint16_t check_ = 0;
    uint8_t sequence_ = 0;
    uint8_t route_[kMaxRouteChars];
    int routeLength_ = 0;
    uint8_t body_[kMaxBody];
    int bodyLength_ = 0;
    uint8_t checkBytes_[2] = {};
    int checkCount_ = 0;
};

}  // namespace engine::symax
