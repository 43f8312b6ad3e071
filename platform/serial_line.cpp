#include "platform/serial_port.h"

namespace platform {

int CharTimeMicros(const SerialLine& line) {
    int bits = 1 + line.dataBits + (line.parity == Parity::kNone ? 0 : 1) + line.stopBits;
    int baud = line.baud > 0 ? line.baud : 9600;
    return static_cast<int>((1000000LL * bits + baud - 1) / baud);
}

}  // namespace platform
