/*
 * Turns the address text into one open link in o->handle. The forms are tried in a fixed order:
 * device path, COM port, hexadecimal base, SFI610, SA85, then a name with a dot for TCP. The first
 * form that matches decides, even when its open then fails. The mode switches must be set and the
 * route text parsed beforehand, since the open calls take their results. A failure prints its
 * reason and returns 1, and success returns kContinue.
 */
#include "kestrl/connect.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fieldbus/link.h"
#include "kestrl/command_line.h"
#include "platform/device_permission.h"
#include "platform/serial_port.h"

namespace kestrl {

namespace {

using namespace fieldbus;

// Changes ASCII letters in place and leaves other bytes alone. The names compared later are in
// capitals, so "com1:" and "sa85" match only after this step; a TCP host name reaches its open
// call in capitals too.
void UpperCase(char* s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

// True when `text` is a beginning of `whole`, so shortened names work: "SFI" matches "SFI610", but
// "SFI6101" is too long. An empty text matches any name.
bool IsLeadingPartOf(const char* text, const char* whole) {
    size_t n = std::strlen(text);
    return n <= std::strlen(whole) && std::strncmp(text, whole, n) == 0;
}

// The text reads as a hexadecimal number (its leading part, as scanf's %x reads it).
bool ReadsAsSylinkBase(const char* text, unsigned* base) {
    unsigned v = 0;
    if (std::sscanf(text, "%x", &v) != 1) return false;
    *base = v;
    return v >= 0xCA00 && v <= 0xD300;
}

// Needs the link already open, because the checked values are handed to o->handle at the end.
int ApplyPortSettings(ViewerOptions* o, FILE* out) {
    int baud = 0, dataBits = 0, stopBits = 0;
    char parity = 0;
    // All four fields are required and parity is a single letter. "9600,e,8,1" gives 9600 baud,
    // code 1, 8 data bits and 1 stop bit, while "9600,even,8,1" stops after two items and is
    // refused with (2).
    int items = std::sscanf(o->portSettings, "%d,%c,%d,%d", &baud, &parity, &dataBits, &stopBits);
    if (items != 4) {
        std::fprintf(out, "Bad port settings: \"%s\" (%d)\n", o->portSettings,
                     items < 0 ? 0 : items);
        return 1;
    }
    if (baud < 50 || baud > 57600) {
        std::fprintf(out, "Bad port settings: \"%s\" ", o->portSettings);
        std::fprintf(out, "Invalid baud rate\n");
        return 1;
    }
    int code;
    switch (std::toupper(static_cast<unsigned char>(parity))) {
        case 'N':
            code = 0;
            break;
        case 'E':
            code = 1;
            break;
        case 'O':
            code = 2;
            break;
        case 'S':
            code = 3;
            break;
        case 'M':
            code = 4;
            break;
        default:
            std::fprintf(out, "Bad port settings: \"%s\" ", o->portSettings);
            std::fprintf(out, "Invalid parity\n");
            return 1;
    }
    // Settings the port cannot take are refused here, not passed on and ignored.
    if (dataBits < 5 || dataBits > 8) {
        std::fprintf(out, "Bad port settings: \"%s\" ", o->portSettings);
        std::fprintf(out, "Invalid data bits\n");
        return 1;
    }
    if (stopBits != 1 && stopBits != 2) {
        std::fprintf(out, "Bad port settings: \"%s\" ", o->portSettings);
        std::fprintf(out, "Invalid stop bits\n");
        return 1;
    }
    if (!SetPortParams(o->handle, baud, code, stopBits, 500, dataBits)) {
        std::fprintf(out, "Bad port settings: \"%s\" %s\n", o->portSettings,
                     LinkErrorText(o->handle));
        return 1;
    }
    return kContinue;
}

// Must pass before a Modbus open reads drops[0]: an empty route would leave that slot without a
// parsed drop, and further drops would be dropped silently.
bool ModbusRouteOk(const ViewerOptions* o, FILE* out) {
    if (o->route.count == 1) return true;
    std::fprintf(out, "Modbus route must have exactly one drop.\n");
    return false;
}

// After a serial port failed to open: when the cause is the user's permissions, says so and how
// to get them. Returns the exit status 1.
int PermissionAdvice(const char* port, FILE* out) {
    const std::string advice = platform::DevicePermissionAdvice(platform::ResolvePortName(port));
    if (!advice.empty()) std::fprintf(out, "%s\n", advice.c_str());
    return 1;
}

// A serial port: "COMn:" or a device path, each optionally followed by the port settings.
int OpenSerial(ViewerOptions* o, size_t nameLength, FILE* out) {
    // nameLength is where the port name ends. For "COM1:" it is 5 and counts the colon; for a
    // device path it stops before the colon, which is why that one is skipped below.
    const char* settings = o->addressText + nameLength;
    if (*settings == ':' && platform::IsDevicePath(o->addressText))
        ++settings;  // "/dev/ttyUSB0:9600,e,8,1"
    if (std::strlen(settings) > kPortSettingsRoom) {
        std::fprintf(out, "Bad port settings: \"%s\" Too long\n", settings);
        return 1;
    }
    // The copy must come before the cut on the next line: in "COM1:9600,e,8,1" the terminator
    // overwrites the 9, the first character of the settings.
    std::snprintf(o->portSettings, sizeof o->portSettings, "%s", settings);
    o->addressText[nameLength] = '\0';
    if (o->portSettings[0] == '\0')
        std::fprintf(out, "Use MODE to set port parameters before running KESTRL.\n");

    const char* port = o->addressText;
    // The gateway switch wins over the Modbus modes, and Sy/Max is used when none of them is set.
    // Only the two Modbus branches set highestRegister, against which the start register is
    // checked after the open.
    if (o->gateway) {
        o->handle = OpenGateway(port, &o->route);
        if (!o->handle) {
            std::fprintf(out, "Can't OpenGateway(%s).\n", port);
            return PermissionAdvice(port, out);
        }
    } else if (o->mode == 2) {
        if (!ModbusRouteOk(o, out)) return 1;
        o->handle = OpenModbusRTU(port, o->route.drops[0]);
        if (!o->handle) {
            std::fprintf(out, "Can't OpenModbusRTU(%s).\n", port);
            return PermissionAdvice(port, out);
        }
        o->highestRegister = 65535;
    } else if (o->mode == 1) {
        if (!ModbusRouteOk(o, out)) return 1;
        o->handle = OpenModbusAscii(port, o->route.drops[0]);
        if (!o->handle) {
            std::fprintf(out, "Can't OpenModbusAscii(%s).\n", port);
            return PermissionAdvice(port, out);
        }
        o->highestRegister = 65535;
    } else {
        o->handle = OpenSymax(port, o->netToNet, &o->route);
        if (!o->handle) {
            std::fprintf(out, "Can't OpenSymax(%s).\n", port);
            return PermissionAdvice(port, out);
        }
    }
    // Without settings the port keeps whatever configuration the open left it with.
    return o->portSettings[0] ? ApplyPortSettings(o, out) : kContinue;
}

int OpenTcp(ViewerOptions* o, FILE* out) {
    if (char* colon = std::strchr(o->addressText, ':')) {
        long port = 0;
        // A port in the address replaces the one held so far, including the 7801 that -E sets.
        // Hexadecimal is accepted as well, so ":x1F6" means 502. The colon is then overwritten to
        // leave the bare host name for the open call.
        if (!StrictNumber(colon + 1, 1, 0xFFFF, &port)) {
            std::fprintf(out, "Bad TCP port \"%s\": a number from 1 to 65535\n", colon + 1);
            return 1;
        }
        o->tcpPort = static_cast<unsigned>(port);
        *colon = '\0';
    }
    // Unlike serial Modbus, TCP accepts an empty route and then addresses unit 0.
    int unit = 0;
    if (o->route.count == 1) {
        unit = o->route.drops[0];
    } else if (o->route.count > 1) {
        std::fprintf(out, "Modbus TCP route can only have one drop.\n");
        return 1;
    }
    o->handle = o->rtuOverTcp ? OpenModbusRTUTCP(o->addressText, o->tcpPort, unit)
                              : OpenModbusTCP(o->addressText, o->tcpPort, unit);
    if (!o->handle) {
        std::fprintf(out, "Can't open TCP connection to %s:%u\n", o->addressText, o->tcpPort);
        return 1;
    }
    o->highestRegister = 65535;
    return kContinue;
}

}  // namespace

int OpenConnection(ViewerOptions* o, FILE* out) {
    char* a = o->addressText;
    if (platform::IsDevicePath(a)) {
        // A device path keeps its case. Port settings may follow its last ":"; device names
        // with a colon of their own (by-path links) have no comma after it.
        const char* colon = std::strrchr(a, ':');
        bool settings = colon && std::strchr(colon, ',');
        return OpenSerial(o, settings ? static_cast<size_t>(colon - a) : std::strlen(a), out);
    }
    UpperCase(a);
    // The port is one character between "COM" and the colon, hence the fixed length 5. Testing
    // a[3] first keeps a[4] from being read past the end of a bare "COM".
    if (std::strncmp(a, "COM", 3) == 0 && a[3] != '\0' && a[4] == ':') return OpenSerial(o, 5, out);
    unsigned base = 0;
    if (ReadsAsSylinkBase(a, &base)) {
        o->handle = OpenSylink(base, o->netToNet, &o->route);
        if (!o->handle) {
            std::fprintf(out, "Can't OpenSylink(%s).\n", a);
            return 1;
        }
        return kContinue;
    }
    if (IsLeadingPartOf(a, "SFI610")) {
        o->handle = OpenSFI610(&o->route);
        if (!o->handle) {
            std::fprintf(out, "Can't access SFI610.\n");
            return 1;
        }
        return kContinue;
    }
    // Comes after the SFI610 test, so "S" alone selects that one. "SA85" is a leading part of both
    // names and takes adapter 0; only the full "SA85:1" selects adapter 1.
    if (IsLeadingPartOf(a, "SA85:0") || IsLeadingPartOf(a, "SA85:1")) {
        o->handle = OpenSA85(IsLeadingPartOf(a, "SA85:0") ? 0 : 1, &o->route);
        if (!o->handle) {
            std::fprintf(out, "Can't access SA85.\n");
            return 1;
        }
        return kContinue;
    }
    // The dot is what marks a TCP address, so a host name without one, such as "localhost", is
    // refused as illegal.
    if (std::strchr(a, '.')) return OpenTcp(o, out);
    std::fprintf(out, "Illegal Port or Base Address \"%s\"\n", a);
    return 1;
}

}  // namespace kestrl
