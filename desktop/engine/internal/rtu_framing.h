// Modbus RTU: the PDU followed by its CRC-16, low byte first.
#pragma once
#include <cstdint>

#include "desktop/engine/modbus_base.h"

namespace engine {

constexpr int kMaxRtuFrame = kMaxPduLength + 2;

// Writes the frame of a PDU to `out` (kMaxRtuFrame bytes) and returns its length.
int32_t buildRtuFrame(const uint8_t* pdu, int32_t length, uint8_t* out);

// Length of a reply (without CRC) whose function code is `function` and whose third byte is
// `third`, or 0 when no reply starts with that function code.
int32_t predictedRtuLength(uint8_t function, uint8_t third);

// Finds replies in received bytes by their predicted length and CRC, skipping bytes that
// cannot start one, and hands them to completeReply() with key 0. Bytes that announce a frame
// longer than what came after them are passed over at once when a whole reply that a request in
// flight takes follows them. Stream thread only.
//
// For the tap, skipped bytes are reported once each, as they leave the buffer: a run that
// would have been a reply but for its CRC as a bad CRC, other runs as noise.
class RtuReceiver {
  public:
    static constexpr int32_t kBufferSize = 65536;

    void feed(const uint8_t* bytes, int32_t length, ModBusBase& sink);
    // Forgets buffered bytes (after a timeout, so that a late reply's rest cannot mix with the
    // next reply).
    void clear() {
        count_ = 0;
        reported_ = 0;
    }
    // As clear(), telling the tap that what was buffered is dropped unfinished.
    void giveUp(WireTap& tap);
    int32_t buffered() const { return count_; }
    // Bytes the reply that the buffer begins still needs: exact once its function and byte
    // count are in, the shortest reply's rest before, 0 when no reply can start there.
    int32_t bytesDue() const;

  private:
    // Whether buffer_[at, at + length) is followed by its CRC.
    bool crcHolds(int32_t at, int32_t length) const;
    // The first position from `from` on where a whole frame with a good CRC lies that a request
    // in flight takes (its length without CRC in *length), or -1.
    int32_t findAwaitedFrame(int32_t from, ModBusBase& sink, int32_t* length) const;
    // Reports buffer_[from, to) as dropped, less what was reported already.
    void dropRun(WireTap& tap, int32_t from, int32_t to, traffic::DropReason reason);

    uint8_t buffer_[kBufferSize];
    int32_t count_ = 0;
    int32_t reported_ = 0;  // buffer_[0, reported_) went to the tap already as dropped
};

}  // namespace engine
