// The Gateway: text commands ended by CR, relayed to the controller it serves. "A d1 d2 ..."
// sets the route (answered by a bare CR), "R first count" reads holding registers (the values in
// decimal, separated by commas, ended by CR), "W first v1 v2 ..." writes them (a bare CR).
// Registers 1..8192 only; reads and writes go through only while the route set last ends at
// the controller's drop. Anything else is answered "?" and CR.
#pragma once
#include <string>

#include "tools/devsim/framer.h"

namespace devsim {

class GatewayFramer : public Framer {
  public:
    GatewayFramer(const Station& station, uint8_t drop) : station_(station), drop_(drop) {}
    void Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) override;
    void Silence(std::vector<Exchange>&) override {}
    bool Pending() const override { return false; }
    int SilenceMs() const override { return 0; }
    void Corrupt(std::vector<uint8_t>& frame) const override;

    // The answer to one command line (without its CR), CR included.
    std::string Answer(const std::string& line);

  private:
    const Station& station_;
    uint8_t drop_;
    bool routed_ = false;  // the last route command ended at our drop
    std::string line_;
    bool overlong_ = false;
};

}  // namespace devsim
