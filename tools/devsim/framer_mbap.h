// Modbus TCP: MBAP header (transaction, protocol 0, length, unit) and PDU.
#pragma once
#include "tools/devsim/framer.h"

namespace devsim {

// Cuts a TCP byte stream into requests by the length in each header and keeps an unfinished one in
// buffer_ until more bytes arrive. A length out of range sets broken_, after which Receive ignores
// all input.
class MbapFramer : public Framer {
  public:
    explicit MbapFramer(const Station& station) : station_(station) {}
    void Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) override;
    void Silence(std::vector<Exchange>&) override {}
    bool Pending() const override { return !buffer_.empty(); }
    int SilenceMs() const override { return 0; }
    bool Broken() const override { return broken_; }
    void Corrupt(std::vector<uint8_t>& frame) const override;

  private:
    const Station& station_;
    std::vector<uint8_t> buffer_;
    bool broken_ = false;
};

}  // namespace devsim
