// Writes a VELTSW setup file for Modbus TCP to unit 1 of a simulator on 127.0.0.1.
// Usage: veltsw_demo_setup FILE PORT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "veltsw/setup_screens.h"
#include "veltsw/veltsw_state.h"

int main(int argc, char** argv) {
    const int port = argc == 3 ? std::atoi(argv[2]) : 0;
    if (port < 1 || port > 65535) {
        std::fprintf(stderr, "usage: veltsw_demo_setup FILE PORT\n");
        return 2;
    }
    veltsw::SetupRecord& setup = veltsw::State().setup;
    setup = veltsw::SetupRecord{};
    setup.connectionType = veltsw::kConnectModbusTcp;
    veltsw::SetHostText(&setup, "127.0.0.1");
    setup.tcpPort = static_cast<uint16_t>(port);
    setup.route.count = 1;
    setup.route.numbers[0] = 1;
    bool opened = false;
    if (!veltsw::WriteSetupFile(argv[1], &opened)) {
        std::fprintf(stderr, "veltsw_demo_setup: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
