// Opens of the serial kinds. The serial driver is not built yet: no port can be opened, so these
// opens fail cleanly.
#include "fieldbus/link.h"
#include "fieldbus/serial_link.h"

namespace fieldbus {

LinkHandle* OpenSymax(const char*, int, const Route*) {
    return nullptr;
}
LinkHandle* OpenGateway(const char*, const Route*) {
    return nullptr;
}
LinkHandle* OpenModbusRTU(const char*, int) {
    return nullptr;
}
LinkHandle* OpenModbusAscii(const char*, int) {
    return nullptr;
}

bool SerialAttach(LinkHandle*, const char*) {
    return false;
}
void SerialDetach(LinkHandle*) {}
void SerialSetLine(LinkHandle*, int, int, int, int) {}

}  // namespace fieldbus
