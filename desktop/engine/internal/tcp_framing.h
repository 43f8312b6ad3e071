// Modbus TCP: the MBAP header (transaction identifier, protocol identifier 0, length) and the
// PDU (unit identifier, function code, data).
#pragma once
#include <cstdint>

#include "desktop/engine/modbus_base.h"

namespace engine {

constexpr int kMbapHeader = 6;
constexpr int kMaxTcpFrame = kMbapHeader + kMaxPduLength;

// Writes the frame of a PDU to `out` (kMaxTcpFrame bytes) and returns its length.
int32_t buildTcpFrame(uint16_t transaction, const uint8_t* pdu, int32_t length, uint8_t* out);

// Splits received bytes into frames by their length fields and hands each frame with protocol
// identifier 0 to completeReply() with its transaction identifier as the key. Stream thread
// only.
//
// TCP delivers every byte, so none is ever dropped: a chunk that does not fit is taken in
// parts as frames leave the buffer. A frame announcing more than the buffer holds is skipped
// as its bytes arrive, and the frames after it are read as usual.
class TcpReceiver {
  public:
    static constexpr int32_t kBufferSize = 65536;

    void feed(const uint8_t* bytes, int32_t length, ModBusBase& sink);
    // Forgets everything buffered, a partly skipped frame included (a new connection, or a
    // timeout that left nothing to wait for: whatever is buffered then answers nobody).
    void clear() {
        count_ = 0;
        skip_ = 0;
    }
    // As clear(), telling the tap that what was buffered is dropped unfinished.
    void giveUp(WireTap& tap) {
        tap.dropped(buffer_, count_, traffic::DropReason::kIncomplete);
        clear();
    }
    int32_t buffered() const { return count_; }

  private:
    void takeFrames(ModBusBase& sink);

    uint8_t buffer_[kBufferSize];
    int32_t count_ = 0;
    int32_t skip_ = 0;  // bytes of an oversized frame still to come
};

}  // namespace engine
