// Opens of the socket and adapter kinds, and CloseLink for every kind.
#include "fieldbus/internal/link_handle.h"
#include "fieldbus/internal/serial_link.h"
#include "fieldbus/internal/tcp_transport.h"
#include "fieldbus/link.h"

namespace fieldbus {

LinkHandle* OpenModbusTCP(const char* host, unsigned tcpPort, int unit) {
    return OpenTcpHandle(host, tcpPort, unit, LINK_MODBUS_TCP);
}

LinkHandle* OpenModbusRTUTCP(const char* host, unsigned tcpPort, int unit) {
    return OpenTcpHandle(host, tcpPort, unit, LINK_MODBUS_RTU_TCP);
}

// No driver exists for the adapter cards; their kinds are never created.
LinkHandle* OpenSylink(unsigned, int, const Route*) {
    return nullptr;
}
LinkHandle* OpenSA85(int, const Route*) {
    return nullptr;
}
LinkHandle* OpenSFI610(const Route*) {
    return nullptr;
}

int CloseLink(LinkHandle* h) {
    if (!HandleValid(h)) return 0;
    if (h->driver) SerialDetach(h);
    CloseTcp(h);
    {
        std::lock_guard<std::mutex> lock(h->lock);
        PoolGiveAll(&h->rxQueue);
        PoolGiveAll(&h->txQueue);
    }
    h->magic = 0;
    delete h;
    return 1;
}

}  // namespace fieldbus
