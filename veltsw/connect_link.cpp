/*
 * Opens the link that the setup record describes and gives it the port settings, under a progress
 * window. ConnectLink keeps a link that is already open, so a caller that changes the connection
 * type, port or route must close the old one first. OpenByType also adjusts the record where a
 * protocol fixes a setting.
 */
#include "console/console.h"
#include "fieldbus/link.h"
#include "veltsw/setup_screens.h"
#include "veltsw/show_error.h"
#include "veltsw/veltsw_state.h"
#include "veltsw/viewer.h"

namespace veltsw {

namespace {

fieldbus::Route RouteOf(const SetupRecord& s) {
    fieldbus::Route r;
    // A larger count is cut to the size of the drops array; the loop below copies every slot, used
    // or not.
    r.count = s.route.count > fieldbus::kMaxRouteDrops ? fieldbus::kMaxRouteDrops : s.route.count;
    for (int i = 0; i < fieldbus::kMaxRouteDrops; ++i)
        r.drops[i] = s.route.numbers[i];
    return r;
}

fieldbus::LinkHandle* OpenByType(SetupRecord* s) {
    const char* port = ComPortName(s->linkPort);
    const std::string host = HostText(*s);
    const fieldbus::Route route = RouteOf(*s);
    const int drop = s->route.numbers[0];
    switch (s->connectionType) {
        case kConnectSymax:
        case kConnectNetToNet:
            console::PrintAtFormat("Via Sy/Max to %s", 5, 3, 0, ' ', 0, port);
            // This is a choice, not a number of bits: 1 makes ConnectLink ask for 8 data bits, 0
            // for 7.
            s->dataBits = 1;
            return fieldbus::OpenSymax(port, s->connectionType == kConnectNetToNet, &route);
        case kConnectGateway:
            console::PrintAtFormat("Via Gateway to %s", 5, 3, 0, ' ', 0, port);
            return fieldbus::OpenGateway(port, &route);
        case kConnectModbusRtu:
            console::PrintAtFormat("Via Modbus RTU to %s", 5, 3, 0, ' ', 0, port);
            s->dataBits = 1;
            // Only the first number of the route is passed on, so the record is cut to that one.
            s->route.count = 1;
            return fieldbus::OpenModbusRTU(port, drop);
        case kConnectModbusAscii:
            console::PrintAtFormat("Via Modbus ASCII to %s", 5, 3, 0, ' ', 0, port);
            s->route.count = 1;
            return fieldbus::OpenModbusAscii(port, drop);
        case kConnectModbusTcp:
            console::PrintAtFormat("Via Modbus TCP to %.19s", 5, 3, 0, ' ', 0, host.c_str());
            s->route.count = 1;
            return fieldbus::OpenModbusTCP(host.c_str(), s->tcpPort, drop);
        default:
            return nullptr;
    }
}

}  // namespace

fieldbus::LinkHandle* ConnectLink() {
    VeltswState& st = State();
    console::Window* w = console::OpenWindow(4, 1, 6, 40, "ATTEMPTING TO CONNECT");
    console::FlushScreen();
    EnsureComPorts();
    if (st.link == nullptr) {
        st.link = OpenByType(&st.setup);
        if (st.link == nullptr) {
            ShowError("Unable to establish link.");
            // The advice concerns a serial port, so it is left out for TCP and when no connection
            // type is set.
            if (st.setup.connectionType != kConnectModbusTcp &&
                st.setup.connectionType != kConnectNone)
                ShowPermissionAdvice(ComPortName(st.setup.linkPort));
        } else {
            fieldbus::SetIdleCallback(st.link, ViewerIdle, 0);
        }
    }
    if (st.link != nullptr) {
        const SetupRecord& s = st.setup;
        // This runs for an already open link too, so a new baud rate or parity needs no reopening.
        // A failure is shown, but the link stays open and is returned.
        if (!fieldbus::SetPortParams(st.link, BaudRate(s.baud), s.parity, s.stopBits ? 2 : 1,
                                     s.timeout, s.dataBits ? 8 : 7)) {
            ShowError(fieldbus::LinkErrorText(st.link));
        }
    }
    console::CloseWindow(&w);
    return st.link;
}

}  // namespace veltsw
