// Modbus ASCII over a serial port: one request on the line at a time.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/ascii_framing.h"
#include "desktop/engine/internal/modbus_serial.h"

namespace engine {

struct AsciiFraming {
    using Receiver = AsciiReceiver;
    static constexpr int kMaxFrame = kMaxAsciiFrame;
    static constexpr traffic::Transport kTransport = traffic::Transport::kAscii;
    static int32_t build(const uint8_t* pdu, int32_t length, uint8_t* out) {
        return buildAsciiFrame(pdu, length, out);
    }
};

class ModBusAscii : public ModBusSerial<AsciiFraming> {
  public:
    // Opens the port at once; when that fails the object exists with isOpen() false and
    // errorText() telling why.
    ModBusAscii(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                int32_t stopBits);
    ~ModBusAscii() override;
};

}  // namespace engine
