/*
 * Converts the setup record between its in-memory fields and a fixed 148-byte layout. Encoding and
 * decoding go through one table of offsets and two 16-bit helpers, so the stored form does not
 * depend on the compiler's struct padding or the machine's byte order. Equality is built on the
 * encoder, and small helpers turn the host area into a string and back and the baud index into a
 * speed.
 */
#include "veltsw/setup_record.h"

#include <cstring>

namespace veltsw {

// Must stay in step with kBaudTexts, entry by entry. The file stores the index, so reordering
// would change the meaning of saved setups: index 13 is 9600 in both tables.
const int kBaudRates[kBaudCount] = {50,   75,   110,  135,  150,  300,  600,   1200,
                                    1800, 2400, 3600, 4800, 7200, 9600, 14400, 19200};
const char* const kBaudTexts[kBaudCount + 1] = {"50",   "75",   "110",   "134.5", "150",  "300",
                                                "600",  "1200", "1800",  "2400",  "3600", "4800",
                                                "7200", "9600", "14400", "19200", nullptr};

namespace {

// Offsets of the stored record.
constexpr size_t kOffType = 0x00, kOffLinkPort = 0x02, kOffReserved04 = 0x04, kOffBaud = 0x06,
                 kOffDataBits = 0x08, kOffStopBits = 0x0A, kOffParity = 0x0C, kOffErrorCheck = 0x0E,
                 kOffRoute = 0x10, kOffReserved22 = 0x22, kOffTermPort = 0x26, kOffTermBaud = 0x28,
                 kOffTermDataBits = 0x2A, kOffTermStopBits = 0x2C, kOffTermParity = 0x2E,
                 kOffReservedText = 0x30, kOffPriority = 0x5A, kOffStatus = 0x5C, kOffSize = 0x5E,
                 kOffStart = 0x60, kOffIdentify = 0x62, kOffTrap = 0x64, kOffTimeout = 0x66,
                 kOffTcpPort = 0x68, kOffHost = 0x6A;
// The host area starts at 106 and takes 42 bytes, which gives 148. This checks the end of the
// layout only, not gaps or overlaps between earlier offsets.
static_assert(kOffHost + kHostBytes == kSetupBytes);

// Low byte first: 502 is 0x01F6 and is stored as F6 01.
void Put16(uint8_t* out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Get16(const uint8_t* in, size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

}  // namespace

void EncodeSetup(const SetupRecord& s, uint8_t out[kSetupBytes]) {
    // The fields below fill the whole record. Clearing it first keeps stray stack bytes out of the
    // file and out of operator== should a layout change leave a gap.
    std::memset(out, 0, kSetupBytes);
    Put16(out, kOffType, s.connectionType);
    Put16(out, kOffLinkPort, s.linkPort);
    Put16(out, kOffReserved04, s.reserved04);
    Put16(out, kOffBaud, s.baud);
    Put16(out, kOffDataBits, s.dataBits);
    Put16(out, kOffStopBits, s.stopBits);
    Put16(out, kOffParity, s.parity);
    Put16(out, kOffErrorCheck, s.errorCheck);
    Put16(out, kOffRoute, s.route.count);
    // All eight slots are stored whatever the count is. The last goes to 0x10 + 2 + 14 = 0x20 and
    // ends just before the reserved bytes at 0x22.
    for (int i = 0; i < 8; ++i)
        Put16(out, kOffRoute + 2 + 2 * static_cast<size_t>(i), s.route.numbers[i]);
    std::memcpy(out + kOffReserved22, s.reserved22, sizeof s.reserved22);
    Put16(out, kOffTermPort, s.terminalPort);
    Put16(out, kOffTermBaud, s.terminalBaud);
    Put16(out, kOffTermDataBits, s.terminalDataBits);
    Put16(out, kOffTermStopBits, s.terminalStopBits);
    Put16(out, kOffTermParity, s.terminalParity);
    std::memcpy(out + kOffReservedText, s.reservedText, kReservedTextBytes);
    Put16(out, kOffPriority, s.viewerPriority);
    Put16(out, kOffStatus, s.viewerStatus);
    Put16(out, kOffSize, s.viewerSize);
    Put16(out, kOffStart, s.viewerStart);
    Put16(out, kOffIdentify, s.identifyModule);
    Put16(out, kOffTrap, s.trapErrors);
    Put16(out, kOffTimeout, s.timeout);
    Put16(out, kOffTcpPort, s.tcpPort);
    std::memcpy(out + kOffHost, s.host, kHostBytes);
}

SetupRecord DecodeSetup(const uint8_t in[kSetupBytes]) {
    SetupRecord s;
    s.connectionType = Get16(in, kOffType);
    s.linkPort = Get16(in, kOffLinkPort);
    s.reserved04 = Get16(in, kOffReserved04);
    s.baud = Get16(in, kOffBaud);
    s.dataBits = Get16(in, kOffDataBits);
    s.stopBits = Get16(in, kOffStopBits);
    s.parity = Get16(in, kOffParity);
    s.errorCheck = Get16(in, kOffErrorCheck);
    s.route.count = Get16(in, kOffRoute);
    // Keeps a loop that runs up to the count inside the eight slots. A stored count of 9 becomes
    // 8, and encoding the record again writes 8.
    if (s.route.count > 8) s.route.count = 8;
    for (int i = 0; i < 8; ++i)
        s.route.numbers[i] = Get16(in, kOffRoute + 2 + 2 * static_cast<size_t>(i));
    std::memcpy(s.reserved22, in + kOffReserved22, sizeof s.reserved22);
    s.terminalPort = Get16(in, kOffTermPort);
    s.terminalBaud = Get16(in, kOffTermBaud);
    s.terminalDataBits = Get16(in, kOffTermDataBits);
    s.terminalStopBits = Get16(in, kOffTermStopBits);
    s.terminalParity = Get16(in, kOffTermParity);
    std::memcpy(s.reservedText, in + kOffReservedText, kReservedTextBytes);
    s.viewerPriority = Get16(in, kOffPriority);
    s.viewerStatus = Get16(in, kOffStatus);
    s.viewerSize = Get16(in, kOffSize);
    s.viewerStart = Get16(in, kOffStart);
    s.identifyModule = Get16(in, kOffIdentify);
    s.trapErrors = Get16(in, kOffTrap);
    s.timeout = Get16(in, kOffTimeout);
    s.tcpPort = Get16(in, kOffTcpPort);
    std::memcpy(s.host, in + kOffHost, kHostBytes);
    return s;
}

// Comparing encoded bytes leaves struct padding out but takes in everything stored, so records
// also differ when only a reserved byte or a route slot beyond the count differs.
bool operator==(const SetupRecord& a, const SetupRecord& b) {
    uint8_t x[kSetupBytes], y[kSetupBytes];
    EncodeSetup(a, x);
    EncodeSetup(b, y);
    return std::memcmp(x, y, kSetupBytes) == 0;
}

std::string HostText(const SetupRecord& setup) {
    const char* p = reinterpret_cast<const char*>(setup.host);
    // The area may be full with no terminating zero, so the length search stops at its 42 bytes.
    return std::string(p, strnlen(p, kHostBytes));
}

void SetHostText(SetupRecord* setup, const std::string& host) {
    // Clearing the whole area removes the tail of a longer earlier name, so that the same text
    // gives the same stored bytes. At most 41 characters are copied, which leaves the last byte
    // zero.
    std::memset(setup->host, 0, kHostBytes);
    std::memcpy(setup->host, host.data(),
                host.size() < kHostBytes - 1 ? host.size() : kHostBytes - 1);
}

// Decoding keeps the index as stored, so it can be 16 or more; such an index gives 9600 instead of
// reading past the table.
int BaudRate(uint16_t index) {
    return index < kBaudCount ? kBaudRates[index] : 9600;
}

}  // namespace veltsw
