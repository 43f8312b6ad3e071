// One connection of the desktop tool as a fixed 49483-byte record: the bytes are what the
// settings store and the desktop files hold, so every field has a fixed offset.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsltool {

constexpr size_t kSettingsSize = 49483;
constexpr uint32_t kSettingsMagic = 0x20070510;
constexpr size_t kTextAreaSize = 16384;
constexpr int kRouteEntries = 33;  // up to 32 drop numbers ended by -1
constexpr int kMaxRouteDrops = kRouteEntries - 1;

enum SettingsType : int32_t { kModbusTcp = 0, kModbusRtu = 1, kModbusAscii = 2, kSymax = 3 };
enum RegisterKind : int32_t {
    kCoils0x = 0,
    kInputs1x = 1,
    kInput3x = 2,
    kHolding4x = 3,
    kFile6x = 4
};

using Route = std::array<int32_t, kRouteEntries>;
using TextArea = std::array<char, kTextAreaSize>;

// Offsets of the record's fields, in record order.
namespace offset {
constexpr size_t kMagic = 0x0000, kType = 0x0004, kDefaultRoute = 0x0008, kNetToNet = 0x008C,
                 kPriority = 0x008D, kHost = 0x008E, kDescription = 0x408E, kTcpPort = 0x808E,
                 kAsyncReads = 0x8092, kTimeout = 0x8096, kSerialPort = 0x809A, kBaud = 0xC09A,
                 kStopBits = 0xC09E, kDataBits = 0xC0A2, kParity = 0xC0A6, kErrorChecking = 0xC0AA,
                 kRegisterEditor = 0xC0AE, kNoMultiWrites = 0xC0AF, kNoSingleWrites = 0xC0B0,
                 kScriptConsole = 0xC0B1, kRegisterKind = 0xC0B2, kFile = 0xC0B6,
                 kEditorRoute = 0xC0BA, kStartRegister = 0xC13E, kReadCount = 0xC142,
                 kAutoConnect = 0xC146, kRuntimeLink = 0xC147;
}  // namespace offset

struct ConnectionSettings {
    uint32_t magic;
    int32_t type;
    Route defaultRoute;
    uint8_t netToNet;
    uint8_t priority;
    TextArea host;
    TextArea description;
    int32_t tcpPort;
    int32_t asyncReads;
    int32_t timeout;  // milliseconds
    TextArea serialPort;
    int32_t baud;
    int32_t stopBits;  // 0 one, 2 two
    int32_t dataBits;
    int32_t parity;         // 0 none, 1 odd, 2 even
    int32_t errorChecking;  // Sy/Max: 0 BCC, 1 CRC
    uint8_t registerEditor;
    uint8_t noMultiWrites;
    uint8_t noSingleWrites;
    uint8_t scriptConsole;
    int32_t registerKind;
    int32_t file;
    Route editorRoute;
    int32_t startRegister;  // 0-based
    int32_t readCount;
    uint8_t autoConnect;
    // Kept as read so that a record written back is byte for byte the one read; the device
    // window holds its context itself and never looks at this.
    uint32_t runtimeLink;
};

using SettingsBytes = std::array<uint8_t, kSettingsSize>;

// A record of 0xFF bytes with the fields that have a default set.
ConnectionSettings DefaultSettings();
// Every byte 0xFF: what unused slots of the recent list hold.
ConnectionSettings FilledSettings();

void WriteSettings(const ConnectionSettings& settings, SettingsBytes* out);
// False (and *settings untouched) unless exactly kSettingsSize bytes are given.
bool ReadSettings(const uint8_t* bytes, size_t length, ConnectionSettings* settings);

// The text of a fixed area, cut at its first NUL or at the area's end. The windows keep texts
// in UTF-8.
std::string TextOf(const TextArea& area);
// Stores at most kTextAreaSize - 1 characters and the NUL; the bytes after it stay as they were.
void SetText(TextArea* area, std::string_view text);

// The number of drops before the -1 end (at most kMaxRouteDrops).
int RouteLength(const Route& route);
// Entries up to and including the -1 end compare; what lies after it does not.
bool SameRoute(const Route& a, const Route& b);

// Writes the one-line description into the record's description field.
void DescribeSettings(ConnectionSettings* settings);

}  // namespace tsltool
