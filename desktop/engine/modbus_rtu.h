// Modbus RTU over a serial port: one request on the line at a time.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/modbus_serial.h"
#include "desktop/engine/internal/rtu_framing.h"

namespace engine {

struct RtuFraming {
    using Receiver = RtuReceiver;
    static constexpr int kMaxFrame = kMaxRtuFrame;
    static constexpr traffic::Transport kTransport = traffic::Transport::kRtu;
    static int32_t build(const uint8_t* pdu, int32_t length, uint8_t* out) {
        return buildRtuFrame(pdu, length, out);
    }
};

class ModBusRTU : public ModBusSerial<RtuFraming> {
  public:
    // Opens the port at once; when that fails the object exists with isOpen() false and
    // errorText() telling why.
    ModBusRTU(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
              int32_t stopBits);
    ~ModBusRTU() override;
};

}  // namespace engine
