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
    for (std::string name : platform::ListSerialPorts()) {
        if (n == kMaxComPorts) break;
        // Environment ports are offered the way users type them, as "COMn:".
        if (name[0] != '/') name += ':';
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
