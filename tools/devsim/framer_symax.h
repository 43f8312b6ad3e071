// The Sy/Max serial link as a controller presents it: DLE-framed requests with a sequence
// character and a block check or CRC-16, each acknowledged (DLE DC1/DC2) or refused (DLE NAK),
// answered with a frame of its own that carries the route back and is sent again when the master
// refuses it, up to 8 times. While its reply waits for an acknowledgement the link asks for one
// with DLE ENQ whenever the line stays quiet.
#pragma once
#include "tools/devsim/framer.h"

namespace devsim {

class SymaxFramer : public Framer {
  public:
    SymaxFramer(const Station& station, const FramerSettings& settings);
    void Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) override;
    void Silence(std::vector<Exchange>& out) override;
    bool Pending() const override { return awaiting_; }
    int SilenceMs() const override { return enquiryMs_; }
    void Corrupt(std::vector<uint8_t>& frame) const override;
    void Garble(std::vector<uint8_t>& frame) const override;
    bool CrcChecked() const override { return settings_.crc; }

  private:
    enum RxState { kIdle, kSequence, kRoute, kBody, kCrcHigh, kCheck };
    void Byte(uint8_t b, std::vector<Exchange>& out);
    void State(bool pair, uint8_t b, std::vector<Exchange>& out);
    void Add(uint8_t b);
    void FrameError(std::vector<Exchange>& out);
    void FrameGood(std::vector<Exchange>& out);
    void Acknowledged(uint8_t b, std::vector<Exchange>& out);
    void Refused(std::vector<Exchange>& out);
    void SendControl(uint8_t c, std::vector<Exchange>& out);

    const Station& station_;
    SymaxSettings settings_;
    FaultState* faults_;
    int enquiryMs_;

    // Receiving.
    RxState rx_ = kIdle;
    bool afterDle_ = false;
    bool checkByte_ = false;  // the next byte is a check byte, taken without DLE handling
    uint16_t rxCheck_ = 0;
    uint8_t rxSequence_ = 0;
    uint8_t ackChar_;  // what DLE ENQ is answered with: the last frame's verdict
    std::vector<uint8_t> route_;
    std::vector<uint8_t> body_;

    // Sending: one reply at a time, kept until acknowledged.
    uint8_t txSequence_;
    bool awaiting_ = false;
    std::vector<uint8_t> sending_;
    int retries_ = 0;
    int enquiries_ = 0;
};

}  // namespace devsim
