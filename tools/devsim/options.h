// The devsim command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "tools/devsim/faults.h"
#include "tools/devsim/framer.h"
#include "tools/devsim/pdu_handler.h"
#include "tools/devsim/station.h"
#include "tools/devsim/tcp_listener.h"
#include "tools/devsim/tick.h"

namespace devsim {

struct ListenAt {
    Protocol protocol;
    std::string address;  // TCP: dotted IPv4 address
    uint16_t port = 0;    // TCP
    std::string device;   // serial: a device path, COMn or "pty"
};

struct Options {
    std::vector<ListenAt> listen;
    std::vector<uint8_t> units;  // empty: unit 1
    bool shared = false;
    HandlerOptions handler;
    FaultPlan faults;
    SymaxSettings symax;
    platform::SerialLine line;
    bool lineRate = false;
    ListenerLimits limits;
    Identity identity;
    std::string load;
    std::string dump;
    std::string trace;            // --trace: every frame served, "-" standard error
    std::vector<TickPoint> tick;  // --tick: registers that count up on their own
    bool help = false;
    bool version = false;
};

// False with a message on a bad command line.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);
const char* HelpText();

}  // namespace devsim
