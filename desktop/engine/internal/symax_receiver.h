// Splits the bytes a Sy/Max device sends into link items: acknowledgements and other DLE pairs
// between or inside frames, and whole frames checked against their block check or CRC. Runs on
// the stream thread only, one byte at a time, so nothing waits for a frame to be complete and
// no buffer grows with what the line brings: a frame holds at most its route and kMaxBody
// body bytes, and a longer one is refused like a bad one.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/symax_wire.h"
#include "desktop/engine/wire_tap.h"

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

// With a tap, the reader reports link items (DLE pairs) and runs of fill bytes as received
// frames of their own, refused frames and other bytes between frames as dropped; a good frame
// is the sink's to report (it knows a repeated one), from frameBytes() during its frame() call.
class FrameReader {
  public:
    explicit FrameReader(bool crc) : crc_(crc) {}
    void setTap(WireTap* tap) { tap_ = tap; }
    void feed(const uint8_t* bytes, int32_t length, LinkSink& sink);
    // Reports the bytes seen between frames since the last report (fill or noise).
    void flushBetween();
    // The frame being delivered, as it came off the wire: DLE SOH through its check bytes.
    const uint8_t* frameBytes() const { return raw_; }
    int frameLength() const { return rawLength_; }

  private:
    enum State { kIdle, kSequence, kRoute, kBody, kCheck };
    void start();
    void add(uint8_t b);
    void finish(LinkSink& sink);
    void keep(uint8_t b) {
        if (rawLength_ < kMaxFrame) raw_[rawLength_++] = b;
    }
    void between(uint8_t b);
    void tapPair(uint8_t c, bool received);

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

    WireTap* tap_ = nullptr;
    uint8_t raw_[kMaxFrame];
    int rawLength_ = 0;
    static constexpr int kBetweenRun = 32;
    uint8_t between_[kBetweenRun];
    int betweenLength_ = 0;
    bool betweenFill_ = false;
};

}  // namespace engine::symax
