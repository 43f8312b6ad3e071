#include "desktop/engine/modbus_rtu.h"

namespace engine {

ModBusRTU::ModBusRTU(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                     int32_t stopBits)
    : ModBusSerial(portName, baud, parity, dataBits, stopBits) {
    open();
}

ModBusRTU::~ModBusRTU() {
    close();
}

}  // namespace engine
