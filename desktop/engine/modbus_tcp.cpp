#include "desktop/engine/modbus_tcp.h"

namespace engine {

ModBusTCP::ModBusTCP(const char* host, uint16_t port) : ModBusTCP(host, port, kIdleIntervalMs) {}

ModBusTCP::ModBusTCP(const char* host, uint16_t port, int idleMs)
    : TcpipStream(host, port, idleMs) {
    tap().setTransport(traffic::Transport::kModbusTcp);
    open();
}

ModBusTCP::~ModBusTCP() {
    close();
}

int32_t ModBusTCP::transmit(const RouteEntry*, int32_t length, const uint8_t* pdu) {
    uint8_t frame[kMaxTcpFrame];
    int32_t n = buildTcpFrame(transaction_, pdu, length, frame);
    int32_t rc = sendBytes(n, frame);
    if (rc < 0) return rc;
    tap().sent(frame, n);
    // Taken before the increment: a frame sent as 65535 returns key 65535, and the next one uses
    // 0.
    int32_t key = transaction_;
    transaction_ = static_cast<uint16_t>(transaction_ + 1);
    return key;
}

void ModBusTCP::onRequestTimeout() {
    if (inFlightLocked() == 0) receiver_.giveUp(tap());
}

void ModBusTCP::onConnected(int32_t lostWith) {
    receiver_.giveUp(tap());
    if (lostWith != 0) failAllInFlight(lostWith);
}

bool ModBusTCP::onReceive(int32_t length, const uint8_t* bytes) {
    receiver_.feed(bytes, length, *this);
    return true;
}

}  // namespace engine
