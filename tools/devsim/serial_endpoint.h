// A serial line served by one thread: a device such as /dev/ttyUSB0, or a pseudo-terminal
// that the simulator creates and whose other end clients open.
#pragma once
#include <string>
#include <thread>

#include "platform/serial_port.h"
#include "platform/wait.h"
#include "tools/devsim/faults.h"
#include "tools/devsim/framer.h"

namespace devsim {

class SerialEndpoint {
  public:
    // lineRate: every byte sent is paced at the line's baud rate and framing (a pty passes
    // bytes at once otherwise).
    SerialEndpoint(Protocol protocol, const Station& station, FaultState& faults,
                   const platform::WakeUp& stop, const SymaxSettings& symax = {},
                   bool lineRate = false);
    ~SerialEndpoint();
    SerialEndpoint(const SerialEndpoint&) = delete;
    SerialEndpoint& operator=(const SerialEndpoint&) = delete;

    // device is a path (or COMn) or "pty". False with a message on failure.
    bool Open(const std::string& device, const platform::SerialLine& line, std::string* error);
    // The device path clients open (the pty's slave side when a pty was made).
    const std::string& path() const { return path_; }
    void Start();
    void Join();

  private:
    void Run();

    Protocol protocol_;
    const Station& station_;
    FaultState& faults_;
    SymaxSettings symax_;
    const platform::WakeUp& stop_;
    bool lineRate_;
    platform::SerialLine line_;
    platform::Pty pty_;
    platform::SerialHandle port_ = platform::kInvalidSerial;
    std::string path_;
    std::thread thread_;
};

}  // namespace devsim
