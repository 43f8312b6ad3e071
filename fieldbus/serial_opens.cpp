// Opens of the serial kinds: a handle with the protocol's byte machines, then the port and its
// reader/writer thread.
#include "fieldbus/link.h"
#include "fieldbus/modbus_serial_machines.h"
#include "fieldbus/serial_link.h"

namespace fieldbus {

namespace {

constexpr uint16_t kModbusChunk = 258;
constexpr uint16_t kSymaxChunk = 8;

struct Machines {
    ReceiveHandler receive;
    TransmitSource transmit;
    EndOfBurstHandler endOfBurst;
};

// The Sy/Max link and Gateway machines are not built yet: their handles open the port and
// stay silent, and their register operations fail.
Machines MachinesFor(uint8_t protocol) {
    switch (protocol) {
        case PROTO_MODBUS_RTU:
            return {RtuReceive, RtuTransmit, RtuEndOfBurst};
        case PROTO_MODBUS_ASCII:
            return {AsciiReceive, AsciiTransmit, nullptr};
        default:
            return {nullptr, nullptr, nullptr};
    }
}

LinkHandle* OpenSerial(const char* port, uint32_t kind, uint8_t protocol, const Route& route,
                       uint8_t netToNet) {
    auto* h = new LinkHandle();
    h->magic = kLinkMagic;
    h->kind = kind;
    h->protocol = protocol;
    h->expectedAck = 0x11;
    h->ackChar = 0x15;
    h->netToNet = netToNet;
    h->route = route;
    h->replyTimeout = 500;
    if (protocol == PROTO_GATEWAY) h->lastGatewayRoute.count = 0xFFFF;  // no route sent yet
    bool modbusFraming = protocol != PROTO_SYMAX;
    h->readChunk = h->writeChunk = modbusFraming ? kModbusChunk : kSymaxChunk;
    Machines m = MachinesFor(protocol);
    h->receiveHandler = m.receive;
    h->transmitSource = m.transmit;
    h->endOfBurst = m.endOfBurst;
    if (!SerialAttach(h, port)) {
        h->magic = 0;
        delete h;
        return nullptr;
    }
    return h;
}

}  // namespace

LinkHandle* OpenSymax(const char* port, int netToNet, const Route* route) {
    Route stored = route ? *route : Route{};
    if (netToNet) {
        // Net-to-Net: the first drop, moved across the 100 boundary, leads the given route.
        if (stored.count > kMaxRouteDrops - 1) return nullptr;
        Route given = stored;
        uint16_t first = given.count > 0 ? given.drops[0] : 0;
        stored.drops[0] = static_cast<uint16_t>(first < 100 ? first + 100 : first - 100);
        for (int i = 0; i < given.count; ++i)
            stored.drops[i + 1] = given.drops[i];
        stored.count = static_cast<uint16_t>(given.count + 1);
    }
    return OpenSerial(port, LINK_SYMAX, PROTO_SYMAX, stored, netToNet ? 1 : 0);
}

LinkHandle* OpenGateway(const char* port, const Route* route) {
    return OpenSerial(port, LINK_GATEWAY, PROTO_GATEWAY, route ? *route : Route{}, 0);
}

LinkHandle* OpenModbusRTU(const char* port, int slave) {
    Route r;
    r.count = static_cast<uint16_t>(slave);
    return OpenSerial(port, LINK_MODBUS_RTU, PROTO_MODBUS_RTU, r, 0);
}

LinkHandle* OpenModbusAscii(const char* port, int slave) {
    Route r;
    r.count = static_cast<uint16_t>(slave);
    return OpenSerial(port, LINK_MODBUS_ASCII, PROTO_MODBUS_ASCII, r, 0);
}

}  // namespace fieldbus
