// Modbus ASCII over a serial port: one request on the line at a time.
#pragma once
#include <cstdint>

#include "desktop/engine/ascii_framing.h"
#include "desktop/engine/late_run.h"
#include "desktop/engine/modbus_base.h"
#include "desktop/engine/quiet_gap.h"
#include "desktop/engine/serial_stream.h"

namespace engine {

class ModBusAscii : public SerialStream, public ModBusBase {
  public:
    // Parity: 0 none, 1 odd, 2 even; stop bits: 0 one, 2 two. Opens the port at once; when that
    // fails the object exists with isOpen() false and errorText() telling why.
    ModBusAscii(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                int32_t stopBits);
    ~ModBusAscii() override;

    const char* errorText() override { return streamErrorText(); }
    bool isOpen() override { return streamOpen(); }
    // After a timeout the late reply must not be taken for the next one: what is buffered is
    // forgotten and the line is held until the late reply has come and gone (quiet_gap.h).
    void onRequestTimeout() override;

  protected:
    int32_t transmit(const RouteEntry* route, int32_t length, const uint8_t* pdu) override;
    void onIdle() override;
    bool onReceive(int32_t length, const uint8_t* bytes) override;
    bool replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply) override;
    bool transmitHeld() override { return gap_.holding(); }

  private:
    AsciiReceiver receiver_;
    QuietGap gap_;
    LateRun late_;  // for the tap: what the held line dropped
};

}  // namespace engine
