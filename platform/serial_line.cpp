/*
 * Computes character timing from line settings and parses COM port names, without touching a
 * device.
 */
#include "platform/serial_port.h"

#include <cctype>

#include "platform/text_compare.h"

namespace platform {

int CharTimeMicros(const SerialLine& line) {
    int bits = 1 + line.dataBits + (line.parity == Parity::kNone ? 0 : 1) + line.stopBits;
    int baud = line.baud > 0 ? line.baud : 9600;
    // Rounds up: 8 data bits, even parity and one stop bit make 11 bits, 1146 microseconds at 9600
    // baud.
    return static_cast<int>((1000000LL * bits + baud - 1) / baud);
}

int ComPortNumber(const std::string& name) {
    if (name.size() < 4 || !StartsWithIgnoringCase(name, "COM")) return 0;
    size_t i = 3;
    int n = 0;
    // The bound on n prevents overflow; "COM123456" stops at 12345 and the leftover digit makes
    // the result 0.
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && n < 10000)
        n = n * 10 + (name[i++] - '0');
    const bool tailOk = i == name.size() || (name[i] == ':' && i + 1 == name.size());
    return i > 3 && tailOk ? n : 0;
}

}  // namespace platform
