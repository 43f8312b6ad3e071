// The COM ports that exist: the system's list under HARDWARE\DEVICEMAP\SERIALCOMM, with the
// DOS device names as a second source (ports that a driver made without a registry entry).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/text_compare.h"
#include "platform/win32/windows_headers.h"

namespace platform {

namespace {

// Accepts "COM" followed by digits only, at least one of them: "COM12" passes, "COM" and "COM1A"
// do not.
bool IsComName(const std::string& name) {
    if (name.size() < 4 || !StartsWithIgnoringCase(name, "COM")) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AddUnique(std::vector<std::string>* out, std::string name) {
    // Upper-casing comes first, so that "com3" from one source and "COM3" from the other meet as
    // duplicates in the exact search below.
    for (char& c : name)
        c = UpperAscii(c);
    if (IsComName(name) && std::find(out->begin(), out->end(), name) == out->end())
        out->push_back(name);
}

void FromRegistry(std::vector<std::string>* out) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD i = 0; i < 256; ++i) {
        char valueName[256];
        DWORD nameLength = sizeof valueName;
        BYTE data[64];
        // One byte is held back for the terminator added below, since registry strings need not be
        // stored with one.
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        LONG rc = RegEnumValueA(key, i, valueName, &nameLength, nullptr, &type, data, &dataLength);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        // An entry that is too long or not a string is passed over without ending the enumeration.
        if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataLength] = 0;
        AddUnique(out, reinterpret_cast<const char*>(data));
    }
    RegCloseKey(key);
}

void FromDosDevices(std::vector<std::string>* out) {
    std::vector<char> names(65536);
    DWORD n = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
    // The names lie end to end, each with its terminator, and an empty one ends the list: after
    // "COM3" at 0 the next starts at 5. A failed query gives n = 0 and adds nothing.
    for (DWORD i = 0; i < n && names[i] != '\0';) {
        std::string name(&names[i]);
        AddUnique(out, name);
        i += static_cast<DWORD>(name.size()) + 1;
    }
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
    std::vector<std::string> out;
    FromRegistry(&out);
    FromDosDevices(&out);
    // Orders by number, so COM2 precedes COM10; skipping three characters is valid because
    // AddUnique admits only COM names.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
    });
    return out;
}

}  // namespace platform
