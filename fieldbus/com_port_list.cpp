/*
 * Keeps port names in a global array that ListComPorts() rebuilds and ComPortCount() counts up to
 * the first null.
 */
#include "fieldbus/com_port_list.h"

#include <cstring>
#include <string>

#include "platform/serial_port.h"

namespace fieldbus {

char* comPortList[kMaxComPorts + 1] = {};

void ListComPorts() {
    for (char*& name : comPortList) {
        delete[] name;
        name = nullptr;
    }
    int n = 0;
    for (const std::string& name : platform::ListSerialPorts()) {
        // Stops before the last entry, which must stay null to end the list.
        if (n == kMaxComPorts) break;
        comPortList[n] = new char[name.size() + 1];
        std::memcpy(comPortList[n], name.c_str(), name.size() + 1);
        ++n;
    }
}

int ComPortCount() {
    int n = 0;
    while (n < kMaxComPorts && comPortList[n])
        ++n;
    return n;
}

}  // namespace fieldbus
