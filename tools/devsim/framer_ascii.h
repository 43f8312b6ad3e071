// Modbus ASCII: ':' then address, PDU and LRC as pairs of hexadecimal digits, then CR LF.
#pragma once
#include "tools/devsim/framer.h"

namespace devsim {

class AsciiFramer : public Framer {
  public:
    explicit AsciiFramer(const Station& station) : station_(station) {}
    void Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) override;
    // The one-second gap between characters that abandons a frame.
    void Silence(std::vector<Exchange>&) override { inFrame_ = false; }
    bool Pending() const override { return inFrame_; }
    int SilenceMs() const override { return 1000; }
    void Corrupt(std::vector<uint8_t>& frame) const override;

  private:
    void EndFrame(std::vector<Exchange>& out);

    const Station& station_;
    bool inFrame_ = false;
    bool bad_ = false;
    std::vector<uint8_t> chars_;
};

}  // namespace devsim
