/*
 * Opens the port as the last step of construction and closes it as the first of destruction.
 */
#include "desktop/engine/modbus_ascii.h"

namespace engine {

ModBusAscii::ModBusAscii(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                         int32_t stopBits)
    : ModBusSerial(portName, baud, parity, dataBits, stopBits) {
    open();
}

ModBusAscii::~ModBusAscii() {
    close();
}

}  // namespace engine
