// Modbus ASCII: ':' , the PDU as upper-case hexadecimal digit pairs, the LRC, CR LF.
#pragma once
#include <cstdint>

#include "desktop/engine/modbus_base.h"

namespace engine {

// Longest frame: 256 PDU bytes and the LRC as digit pairs, ':' and CR LF.
constexpr int kMaxAsciiFrame = 2 * kMaxPduLength + 5;

// Writes the frame of a PDU to `out` (kMaxAsciiFrame bytes) and returns its length.
int32_t buildAsciiFrame(const uint8_t* pdu, int32_t length, uint8_t* out);

// Finds frames in received characters and hands each reply with a correct LRC to
// completeReply() with key 0. Runs on the stream thread only.
class AsciiReceiver {
  public:
    static constexpr int32_t kBufferSize = 65536;
    // Frames of this many characters or more are dropped.
    static constexpr int32_t kMaxFrameChars = 16384;

    void feed(const uint8_t* bytes, int32_t length, ModBusBase& sink);
    void clear() { count_ = 0; }
    // As clear(), telling the tap that what was buffered is dropped unfinished.
    void giveUp(WireTap& tap) {
        tap.dropped(buffer_, count_, traffic::DropReason::kIncomplete);
        clear();
    }
    int32_t buffered() const { return count_; }
    // A frame says where it ends (CR LF), not how long it is.
    int32_t bytesDue() const { return 0; }

  private:
    // Decodes and checks one frame: ':', its characters, CR LF.
    void takeFrame(const uint8_t* frame, int32_t length, ModBusBase& sink);

    uint8_t buffer_[kBufferSize];
    int32_t count_ = 0;
    uint8_t decoded_[kMaxFrameChars / 2];
};

}  // namespace engine
