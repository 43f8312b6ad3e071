// The far end of the serial cable that VELTSW's terminal talks over: a socat pty pair whose
// near end the terminal opens as a COM port, and whose far end the test holds through the
// simple port, reading what the terminal sent and writing what it should receive.
#pragma once
#include <filesystem>
#include <string>

#include "fieldbus/simple_port.h"
#include "socat_pair.h"

namespace veltswtest {

class TerminalPeer {
  public:
    ~TerminalPeer() { Stop(); }
    // The pair's links in `dir`, the far end open at 9600 8N1; false when that fails.
    bool Start(const std::filesystem::path& dir) {
        if (!socat_.Start((dir / "ttyA").string(), (dir / "ttyB").string())) return false;
        if (fieldbus::SioOpen(socat_.b().c_str(), 3, &port_) != fieldbus::SIO_OK) return false;
        fieldbus::_setuart(port_, 9600, 8, 1, 0, 0);
        return true;
    }
    void Stop() {
        if (port_) fieldbus::SioClose(port_);
        port_ = nullptr;
        socat_.Stop();
    }
    // The end the terminal opens.
    const std::string& nearEnd() const { return socat_.a(); }
    // The path of the far end, for a second opener.
    const std::string& farEnd() const { return socat_.b(); }
    void Write(const std::string& bytes) {
        unsigned moved = 0;
        fieldbus::SioWrite(port_, 1000, bytes.data(), static_cast<unsigned>(bytes.size()), &moved);
    }
    // Everything the terminal sent so far, after one read that waits up to `waitCs`
    // hundredths of a second for more.
    const std::string& Got(int waitCs = 0) {
        char buffer[256];
        unsigned moved = 0;
        fieldbus::SioRead(port_, waitCs, buffer, sizeof buffer, &moved);
        got_.append(buffer, moved);
        return got_;
    }

  private:
    testsupport::SocatPair socat_;
    fieldbus::SimplePort* port_ = nullptr;
    std::string got_;
};

}  // namespace veltswtest
