// Opens of the serial kinds: a handle with the protocol's byte machines, then the port and its
// reader/writer thread.
#include "fieldbus/internal/gateway.h"
#include "fieldbus/internal/modbus_serial_machines.h"
#include "fieldbus/internal/serial_link.h"
#include "fieldbus/link.h"
#include "fieldbus/symax_link.h"
#include "fieldbus/symax_route.h"

namespace fieldbus {

namespace {

// Returns a running handle or nullptr; on failure nothing is left for the caller to free.
LinkHandle* OpenSerial(const char* port, uint32_t kind, void (*install)(LinkHandle*),
                       const Route& route, uint8_t netToNet) {
    auto* h = new LinkHandle();
    h->magic = kLinkMagic;
    h->kind = kind;
    h->netToNet = netToNet;
    h->route = route;
    // Counted in hundredths of a second: SerialNoteTimeout takes 20 ms per unit as twice the
    // timeout, so 500 is 5 s.
    h->replyTimeout = 500;
    install(h);  // the protocol's machines, chunk sizes and initial state
    // The reader thread starts in here and reads the chunk sizes and handlers straight away, so
    // every field above must be set by now.
    if (!SerialAttach(h, port)) {
        h->magic = 0;
        delete h;
        return nullptr;
    }
    return h;
}

}  // namespace

LinkHandle* OpenSymax(const char* port, int netToNet, const Route* route) {
    Route stored;
    // A route that cannot be stored fails the open before the port is touched; a null route stands
    // for a default one.
    if (!StoreSymaxRoute(route ? *route : Route{}, netToNet != 0, &stored)) return nullptr;
    return OpenSerial(port, LINK_SYMAX, InstallSymaxLink, stored, netToNet ? 1 : 0);
}

LinkHandle* OpenGateway(const char* port, const Route* route) {
    return OpenSerial(port, LINK_GATEWAY, InstallGatewayLink, route ? *route : Route{}, 0);
}

LinkHandle* OpenModbusRTU(const char* port, int slave) {
    Route r;
    // The slave number travels in the route's count field, cut to 16 bits.
    r.count = static_cast<uint16_t>(slave);
    return OpenSerial(port, LINK_MODBUS_RTU, InstallModbusRtu, r, 0);
}

LinkHandle* OpenModbusAscii(const char* port, int slave) {
    Route r;
    r.count = static_cast<uint16_t>(slave);
    return OpenSerial(port, LINK_MODBUS_ASCII, InstallModbusAscii, r, 0);
}

}  // namespace fieldbus
