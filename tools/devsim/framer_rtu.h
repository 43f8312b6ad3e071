// Modbus RTU: address, PDU and CRC. A frame ends when its function code and length say it is
// complete and the CRC holds, or when the line falls quiet for 3.5 character times.
#pragma once
#include "tools/devsim/framer.h"

namespace devsim {

class RtuFramer : public Framer {
  public:
    // overTcp: RTU frames on a TCP stream (units 0 and 255 answered, a longer quiet time).
    RtuFramer(const Station& station, bool overTcp, int charMicros);
    void Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) override;
    void Silence(std::vector<Exchange>& out) override;
    bool Pending() const override { return !buffer_.empty() || discarding_; }
    int SilenceMs() const override { return silenceMs_; }
    void Corrupt(std::vector<uint8_t>& frame) const override;

    // Length of the request frame that starts the bytes, from its function code; 0 while not
    // known yet or for functions without a fixed layout.
    static size_t ExpectedLength(const uint8_t* frame, size_t have);

  private:
    void Serve(size_t length, std::vector<Exchange>& out);

    const Station& station_;
    bool overTcp_;
    int silenceMs_;
    std::vector<uint8_t> buffer_;
    bool discarding_ = false;
};

}  // namespace devsim
