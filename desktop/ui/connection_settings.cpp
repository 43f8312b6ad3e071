/*
 * Converts a connection record between its struct and its fixed byte layout, supplies the default
 * record and handles the text areas and routes inside it. WriteSettings and ReadSettings must
 * treat the same fields at the same offsets, or a record would not survive the round trip. Reading
 * checks only the length: the magic number and all other values are taken as they come.
 */
#include "desktop/ui/connection_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tsltool {
namespace {

// Little-endian field access at a fixed offset; the record size bounds every offset used here.
void PutU32(SettingsBytes* out, size_t at, uint32_t value) {
    // Shifting bytes makes the layout independent of the machine's byte order and lets fields sit
    // at unaligned offsets such as 0x808E. Port 502 is 0x1F6 and is stored as F6 01 00 00.
    for (int i = 0; i < 4; ++i)
        (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutI32(SettingsBytes* out, size_t at, int32_t value) {
    PutU32(out, at, static_cast<uint32_t>(value));
}
uint32_t GetU32(const uint8_t* in, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return value;
}
int32_t GetI32(const uint8_t* in, size_t at) {
    return static_cast<int32_t>(GetU32(in, at));
}

// All 33 entries are written, also those after the -1 end. They take 132 bytes, so the default
// route at 0x0008 ends right where kNetToNet begins, at 0x008C.
void PutRoute(SettingsBytes* out, size_t at, const Route& route) {
    for (int i = 0; i < kRouteEntries; ++i)
        PutI32(out, at + 4 * i, route[i]);
}
void GetRoute(const uint8_t* in, size_t at, Route* route) {
    for (int i = 0; i < kRouteEntries; ++i)
        (*route)[i] = GetI32(in, at + 4 * i);
}
// The whole area is copied, bytes after the NUL included, so that a record read and written back
// stays identical.
void PutArea(SettingsBytes* out, size_t at, const TextArea& area) {
    std::memcpy(out->data() + at, area.data(), area.size());
}
void GetArea(const uint8_t* in, size_t at, TextArea* area) {
    std::memcpy(area->data(), in + at, area->size());
}

}  // namespace

// Through ReadSettings the 0xFF bytes become -1 in the signed fields and 255 in the single-byte
// ones. The text areas hold no NUL, so TextOf returns all 16384 characters of them.
ConnectionSettings FilledSettings() {
    SettingsBytes bytes;
    bytes.fill(0xFF);
    ConnectionSettings settings;
    ReadSettings(bytes.data(), bytes.size(), &settings);
    return settings;
}

ConnectionSettings DefaultSettings() {
    // Fields not assigned below keep their 0xFF bytes; priority, for one, is 255 and so counts as
    // set.
    ConnectionSettings s = FilledSettings();
    s.type = kModbusTcp;
    // A route of one drop, 255, closed by the -1 that RouteLength and SameRoute stop at.
    s.defaultRoute[0] = 255;
    s.defaultRoute[1] = -1;
    s.netToNet = 0;
    SetText(&s.host, "<host name>");
    s.tcpPort = 502;
    s.asyncReads = 1;
    s.timeout = 5000;
    SetText(&s.serialPort, "COM1:");
    s.baud = 19200;
    s.stopBits = 0;
    s.dataBits = 8;
    s.parity = 2;
    s.errorChecking = 0;
    s.registerEditor = 1;
    s.noMultiWrites = 0;
    s.noSingleWrites = 0;
    s.registerKind = kHolding4x;
    s.file = 0;
    s.editorRoute[0] = 255;
    s.editorRoute[1] = -1;
    s.startRegister = 0;
    s.readCount = 0;
    s.autoConnect = 0;
    return s;
}

void WriteSettings(const ConnectionSettings& s, SettingsBytes* out) {
    using namespace offset;
    PutU32(out, kMagic, s.magic);
    PutI32(out, kType, s.type);
    PutRoute(out, kDefaultRoute, s.defaultRoute);
    (*out)[kNetToNet] = s.netToNet;
    (*out)[kPriority] = s.priority;
    PutArea(out, kHost, s.host);
    PutArea(out, kDescription, s.description);
    PutI32(out, kTcpPort, s.tcpPort);
    PutI32(out, kAsyncReads, s.asyncReads);
    PutI32(out, kTimeout, s.timeout);
    PutArea(out, kSerialPort, s.serialPort);
    PutI32(out, kBaud, s.baud);
    PutI32(out, kStopBits, s.stopBits);
    PutI32(out, kDataBits, s.dataBits);
    PutI32(out, kParity, s.parity);
    PutI32(out, kErrorChecking, s.errorChecking);
    (*out)[kRegisterEditor] = s.registerEditor;
    (*out)[kNoMultiWrites] = s.noMultiWrites;
    (*out)[kNoSingleWrites] = s.noSingleWrites;
    (*out)[kScriptConsole] = s.scriptConsole;
    PutI32(out, kRegisterKind, s.registerKind);
    PutI32(out, kFile, s.file);
    PutRoute(out, kEditorRoute, s.editorRoute);
    PutI32(out, kStartRegister, s.startRegister);
    PutI32(out, kReadCount, s.readCount);
    (*out)[kAutoConnect] = s.autoConnect;
    PutU32(out, kRuntimeLink, s.runtimeLink);
}

bool ReadSettings(const uint8_t* in, size_t length, ConnectionSettings* s) {
    // This test is what bounds the reads below: the last field starts at 0xC147 and takes 4 bytes,
    // ending exactly at 49483.
    if (in == nullptr || length != kSettingsSize) return false;
    using namespace offset;
    s->magic = GetU32(in, kMagic);
    s->type = GetI32(in, kType);
    GetRoute(in, kDefaultRoute, &s->defaultRoute);
    s->netToNet = in[kNetToNet];
    s->priority = in[kPriority];
    GetArea(in, kHost, &s->host);
    GetArea(in, kDescription, &s->description);
    s->tcpPort = GetI32(in, kTcpPort);
    s->asyncReads = GetI32(in, kAsyncReads);
    s->timeout = GetI32(in, kTimeout);
    GetArea(in, kSerialPort, &s->serialPort);
    s->baud = GetI32(in, kBaud);
    s->stopBits = GetI32(in, kStopBits);
    s->dataBits = GetI32(in, kDataBits);
    s->parity = GetI32(in, kParity);
    s->errorChecking = GetI32(in, kErrorChecking);
    s->registerEditor = in[kRegisterEditor];
    s->noMultiWrites = in[kNoMultiWrites];
    s->noSingleWrites = in[kNoSingleWrites];
    s->scriptConsole = in[kScriptConsole];
    s->registerKind = GetI32(in, kRegisterKind);
    s->file = GetI32(in, kFile);
    GetRoute(in, kEditorRoute, &s->editorRoute);
    s->startRegister = GetI32(in, kStartRegister);
    s->readCount = GetI32(in, kReadCount);
    s->autoConnect = in[kAutoConnect];
    s->runtimeLink = GetU32(in, kRuntimeLink);
    return true;
}

std::string TextOf(const TextArea& area) {
    const char* end = std::find(area.begin(), area.end(), '\0');
    return std::string(area.begin(), end);
}

void SetText(TextArea* area, std::string_view text) {
    // One byte is kept for the NUL: a text of 20000 characters is cut to 16383.
    size_t n = std::min(text.size(), area->size() - 1);
    std::memcpy(area->data(), text.data(), n);
    (*area)[n] = '\0';
}

int RouteLength(const Route& route) {
    int n = 0;
    // The bound comes first, so a route without a -1 counts as 32 drops and its last entry is not
    // looked at.
    while (n < kMaxRouteDrops && route[n] != -1)
        ++n;
    return n;
}

bool SameRoute(const Route& a, const Route& b) {
    for (int i = 0; i < kRouteEntries; ++i) {
        // Comparing before testing for the end makes routes of different length differ: 255, -1
        // and 255, 3, -1 part at the second entry. 255, -1, 7 and 255, -1, 9 are the same.
        if (a[i] != b[i]) return false;
        if (a[i] == -1) return true;
    }
    return true;
}

void DescribeSettings(ConnectionSettings* s) {
    // As large as the description area; snprintf cuts a longer result and still ends it with a
    // NUL.
    char text[kTextAreaSize];
    const std::string port = TextOf(s->serialPort);
    switch (s->type) {
        case kModbusTcp:
            std::snprintf(text, sizeof text, "Modbus TCP %s:%i", TextOf(s->host).c_str(),
                          s->tcpPort);
            break;
        case kModbusRtu:
        case kModbusAscii: {
            // A parity other than 1 or 2 shows as N. RTU with the default serial values reads
            // "Modbus RTU COM1: 8:E:1"; the baud rate is not shown.
            char parity = s->parity == 1 ? 'O' : s->parity == 2 ? 'E' : 'N';
            std::snprintf(text, sizeof text, "Modbus %s %s %i:%c:%i",
                          s->type == kModbusRtu ? "RTU" : "ASC", port.c_str(), s->dataBits, parity,
                          s->stopBits != 0 ? 2 : 1);
            break;
        }
        case kSymax:
            std::snprintf(text, sizeof text, "Sy/max%s %s", s->netToNet ? " Net-to-Net" : "",
                          port.c_str());
            break;
        default:
            // An unknown type leaves the old description in place.
            return;
    }
    SetText(&s->description, text);
}

}  // namespace tsltool
