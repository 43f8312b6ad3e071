#include "kestrl/command_line.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kestrl/wide_value_options.h"
#include "platform/text_compare.h"
#include "version/program_version.h"

namespace kestrl {

namespace {

// An argument that starts with "-" or "/" is a switch, except a device path: "/" followed by
// more text with another "/" in it (a switch value never holds one).
bool IsSwitch(const char* arg) {
    if (arg[0] == '-') return true;
    if (arg[0] != '/') return false;
    return std::strchr(arg + 1, '/') == nullptr;
}

// Decimal value of a switch, read as the C library's atoi does (no digits gives 0).
long Decimal(const char* s) {
    return std::strtol(s, nullptr, 10);
}

bool StartsWithNoCase(const char* s, const char* prefix) {
    return platform::StartsWithIgnoringCase(s, prefix);
}

int Unrecognized(const char* arg, FILE* out) {
    std::fprintf(out, "Unrecognized switch: \"%s\"\n", arg);
    return 1;
}

int LongOption(const char* arg, ViewerOptions* o, FILE* out) {
    const char* text = arg + 2;
    if (platform::EqualIgnoringCase(text, "longhelp")) {
        PrintHelp(out, true);
        return 1;
    }
    if (platform::EqualIgnoringCase(text, "version")) {
        std::fputs(version::VersionLine("kestrl").c_str(), out);
        return 0;
    }
    long v = 0;
    if (std::strlen(arg) > 11 && StartsWithNoCase(arg, "--transnum=")) {
        if (!StrictNumber(arg + 11, 0, 0xFFFF, &v)) {
            std::fprintf(out, "Bad transnum \"%s\": a number from 0 to 65535\n", arg + 11);
            return 1;
        }
        o->transnum = static_cast<int>(v);
        return kContinue;
    }
    if (std::strlen(arg) > 10 && StartsWithNoCase(arg, "--timeout=")) {
        // Centiseconds in a 16-bit field; 0 would fail every request at once.
        if (!StrictNumber(arg + 10, 1, 0xFFFF, &v)) {
            std::fprintf(out, "Bad timeout \"%s\": centiseconds from 1 to 65535\n", arg + 10);
            return 1;
        }
        o->replyTimeout = static_cast<int>(v);
        return kContinue;
    }
    if (StartsWithNoCase(arg, "--trace=")) {
        if (arg[8] == '\0') {
            std::fprintf(out, "--trace= needs a file name, or - for standard error\n");
            return 1;
        }
        o->traceFile = arg + 8;
        return kContinue;
    }
    if (int rc = WideValueOption(arg, o, out); rc != kNotAWideValueOption) return rc;
    return Unrecognized(arg, out);
}

// "register=value": the register in decimal, the value decimal (-32768 to 65535, the signed or
// the unsigned reading of 16 bits) or hexadecimal after x or 0x (up to FFFF).
int ForceSwitch(const char* value, ViewerOptions* o, FILE* out) {
    if (o->wideValue != WideValue::kNone) return ForceWideValue(value, o, out);
    const char* equals = std::strchr(value, '=');
    char reg[32];
    long r = 0, v = 0;
    const size_t regLength = equals ? static_cast<size_t>(equals - value) : 0;
    if (!equals || regLength >= sizeof reg) {
        std::fprintf(out, "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n");
        return 1;
    }
    std::memcpy(reg, value, regLength);
    reg[regLength] = '\0';
    if (!StrictNumber(reg, 0, 0xFFFF, &r) || !StrictNumber(equals + 1, -0x8000, 0xFFFF, &v)) {
        std::fprintf(out, "\nCould not parse -F parameter.  Use format -F8174=3 or -f8174=xc5c5\n");
        std::fprintf(out, "The register is 0 to 65535, the value a 16-bit number.\n");
        return 1;
    }
    o->forceRegister = r;
    o->forceValue = v;
    return kContinue;
}

int Switch(const char* arg, ViewerOptions* o, FILE* out) {
    char letter = arg[1];
    const char* value = arg[1] ? arg + 2 : arg + 1;
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case '?':
        case 'H':
            PrintHelp(out, false);
            return 1;
        case '-':
            return LongOption(arg, o, out);
        case '0':
            o->coils = 1;
            break;
        case '1':
            o->inputs = 1;
            break;
        case '3':
            o->inputRegisters = 1;
            break;
        case '6':
            o->extended = 1;
            o->file = static_cast<int>(Decimal(value));
            if (o->firstRegister == 1) o->firstRegister = 0;
            break;
        case 'A':
            o->mode = 1;
            break;
        case 'B':
            o->mode = 2;
            break;
        case 'C':
            o->crcCheck = 1;
            break;
        case 'D':
            o->adapterNumber = static_cast<int>(Decimal(value));
            break;
        case 'E':
            o->rtuOverTcp = 1;
            o->tcpPort = 7801;
            break;
        case 'F':
            return ForceSwitch(value, o, out);
        case 'G':
            o->gateway = 1;
            break;
        case 'K':
            o->minMax = 1;
            break;
        case 'L':
            o->count = static_cast<int>(Decimal(value));
            if (o->count == 0) o->count = 1;
            break;
        case 'M':
            o->multiWrites = 1;
            break;
        case 'N':
            o->netToNet = 1;
            break;
        case 'P':
            o->priority = 1;
            break;
        case 'R': {
            long first = 0;
            // Checked against the connection's highest register after the open.
            if (!StrictNumber(value, 0, 0x7FFFFFFF, &first, o->hexNumbers != 0)) {
                std::fprintf(out, "Bad start register \"%s\"\n", value);
                return 1;
            }
            o->firstRegister = static_cast<int>(first);
            break;
        }
        case 'S':
            o->suppressStatus = 1;
            break;
        case 'T':
            o->trapOnError = 1;
            break;
        case 'W':
            o->singleWrites = 1;
            break;
        case 'X':
            o->hexNumbers = 1;
            break;
        default:
            return Unrecognized(arg, out);
    }
    return kContinue;
}

// Copies a text into its fixed room; refuses what does not fit instead of cutting it, so a
// long host name or route never silently turns into another one.
bool FitsRoom(const char* text, size_t room) {
    return std::strlen(text) <= room;
}

}  // namespace

// Reads a whole text as one number: decimal (with a sign when `min` is negative), or hexadecimal
// after "0x", "0X", "x" or "X" (or always, with hexOnly). Anything left over, nothing at all, or
// a value outside min..max is refused, so a number never wraps into another one.
bool StrictNumber(const char* text, long min, long max, long* value, bool hexOnly) {
    const char* p = text;
    bool negative = false;
    if (min < 0 && *p == '-') {
        negative = true;
        ++p;
    }
    int base = hexOnly ? 16 : 10;
    if (!negative && (p[0] == 'x' || p[0] == 'X')) {
        base = 16;
        ++p;
    } else if (!negative && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (*p == '\0') return false;
    // Wider than long, which holds only 32 bits on some systems: a step past a 32-bit max fits.
    long long v = 0;
    for (; *p; ++p) {
        const int c = std::tolower(static_cast<unsigned char>(*p));
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        v = v * base + digit;
        if (v > (negative ? -static_cast<long long>(min) : max)) return false;  // before overflow
    }
    if (negative) v = -v;
    if (v < min || v > max) return false;
    *value = static_cast<long>(v);
    return true;
}

int ParseArguments(int argc, char** argv, ViewerOptions* o, FILE* out) {
    PrescanWideValue(argc, argv, o);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (IsSwitch(arg)) {
            int rc = Switch(arg, o, out);
            if (rc != kContinue) return rc;
            continue;
        }
        if (o->addressText[0] == '\0') {
            if (!FitsRoom(arg, kAddressRoom)) {
                std::fprintf(out, "Address too long (at most %d characters): \"%s\"\n",
                             kAddressRoom, arg);
                return 1;
            }
            std::snprintf(o->addressText, sizeof o->addressText, "%s", arg);
            continue;
        }
        size_t used = std::strlen(o->routeText);
        size_t need = used + (used ? 1 : 0) + std::strlen(arg);
        if (need > kRouteRoom) {
            std::fprintf(out, "Route too long (at most %d characters): \"%s %s\"\n", kRouteRoom,
                         o->routeText, arg);
            return 1;
        }
        // Fits: need <= kRouteRoom was checked above.
        if (used) o->routeText[used++] = ' ';
        std::memcpy(o->routeText + used, arg, std::strlen(arg) + 1);
    }
    return CheckWideValue(*o, out);
}

int PromptForAddress(ViewerOptions* o, FILE* in, FILE* out) {
    std::fputs("Port, IP, or Base Address? ", out);
    std::fflush(out);
    char line[512];
    if (!std::fgets(line, sizeof line, in)) line[0] = '\0';
    size_t len = std::strcspn(line, "\r\n");
    bool complete = line[len] != '\0' || std::feof(in);
    line[len] = '\0';
    if (!complete || len > kAddressRoom) {
        std::fprintf(out, "Address too long (at most %d characters)\n", kAddressRoom);
        return 1;
    }
    std::memcpy(o->addressText, line, len + 1);  // len <= kAddressRoom: it fits
    return kContinue;
}

void LimitCount(ViewerOptions* o) {
    unsigned max = (o->coils || o->inputs) ? 2000 : 125;
    if (static_cast<unsigned>(o->count) > max) o->count = static_cast<int>(max);
}

int ParseRoute(ViewerOptions* o, FILE* out) {
    o->route = fieldbus::Route();
    const char* p = o->routeText;
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isdigit(c)) {
            // A drop is one byte on every link: a larger number would reach another drop.
            unsigned long drop = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                drop = drop * 10 + static_cast<unsigned long>(*p++ - '0');
                if (drop > 255) {
                    std::fprintf(out, "Drop number above 255 in route \"%s\"\n", o->routeText);
                    return 1;
                }
            }
            if (o->route.count >= fieldbus::kMaxRouteDrops) {
                std::fprintf(out, "Too many drops in route \"%s\"\n", o->routeText);
                return 1;
            }
            o->route.drops[o->route.count++] = static_cast<uint16_t>(drop);
        } else if (c == ' ' || c == ',') {
            ++p;
        } else {
            std::fprintf(out, "Illegal character '%c' in route field \"%s\"\n", c, o->routeText);
            return 1;
        }
    }
    return kContinue;
}

}  // namespace kestrl
