// The setup record: how this computer reaches a module, the terminal's and the viewer's
// settings. Kept in memory as fields and stored as 148 little-endian bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/field_types.h"

namespace veltsw {

constexpr size_t kSetupBytes = 148;
constexpr size_t kHostBytes = 42;
constexpr size_t kReservedTextBytes = 42;
constexpr int kHostTyped = 30;  // characters a user can type into the host field

enum ConnectionType : uint16_t {
    kConnectNone = 0,
    kConnectSymax = 1,
    kConnectNetToNet = 2,
    kConnectGateway = 3,
    kConnectModbusRtu = 4,
    kConnectModbusAscii = 5,
    kConnectModbusTcp = 6,
};
constexpr int kConnectionTypes = 7;

// Choice indexes as the setup screens list them.
constexpr uint16_t kYes = 0;
constexpr uint16_t kNo = 1;

struct SetupRecord {
    uint16_t connectionType = kConnectSymax;
    uint16_t linkPort = 0;
    uint16_t reserved04 = 0;
    uint16_t baud = 13;       // index into kBaudRates: 9600
    uint16_t dataBits = 1;    // 0 = 7, 1 = 8
    uint16_t stopBits = 0;    // 0 = 1, 1 = 2
    uint16_t parity = 1;      // 0 NONE, 1 EVEN, 2 ODD
    uint16_t errorCheck = 0;  // 0 BCC, 1 CRC
    console::NumberList route = {};
    uint8_t reserved22[4] = {};
    uint16_t terminalPort = 0;
    uint16_t terminalBaud = 13;
    uint16_t terminalDataBits = 1;
    uint16_t terminalStopBits = 0;
    uint16_t terminalParity = 0;
    uint8_t reservedText[kReservedTextBytes] = {'E', 'D', 'I', 'T', '.', 'C', 'O', 'M'};
    uint16_t viewerPriority = 0;
    uint16_t viewerStatus = kNo;
    uint16_t viewerSize = 20;
    uint16_t viewerStart = 1;
    uint16_t identifyModule = kNo;
    uint16_t trapErrors = kYes;
    uint16_t timeout = 500;  // centiseconds
    uint16_t tcpPort = 502;
    uint8_t host[kHostBytes] = {};
};

// Equal when the two records store the same 148 bytes.
bool operator==(const SetupRecord& a, const SetupRecord& b);

// The line speeds the baud index selects; 134.5 is opened as 135.
constexpr int kBaudCount = 16;
extern const int kBaudRates[kBaudCount];
extern const char* const kBaudTexts[kBaudCount + 1];

// Packs the record into its 148 bytes.
void EncodeSetup(const SetupRecord& setup, uint8_t out[kSetupBytes]);
// Unpacks 148 bytes. A route count above eight (a foreign file) is cut to eight.
SetupRecord DecodeSetup(const uint8_t in[kSetupBytes]);

// The host text, cut at its area's end.
std::string HostText(const SetupRecord& setup);
void SetHostText(SetupRecord* setup, const std::string& host);
int BaudRate(uint16_t index);

}  // namespace veltsw
