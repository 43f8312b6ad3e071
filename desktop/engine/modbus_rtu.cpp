/*
 * Sends each request as one RTU frame and feeds the bytes that come back to a receiver, which
 * passes replies on to this object. A timeout starts a gap in which incoming bytes go to the tap's
 * late run instead, so a late reply cannot answer the next request. The idle tick flushes that run
 * and expires overdue requests.
 */
#include "desktop/engine/modbus_rtu.h"

#include "desktop/engine/reply_rules.h"

namespace engine {

namespace {
constexpr int32_t kReadChunk = 3;  // raised to the stream's minimum
}

ModBusRTU::ModBusRTU(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                     int32_t stopBits)
    : SerialStream(portName, baud, parity, dataBits, stopBits, kReadChunk, kRtsToggle), gap_(baud) {
    tap().setTransport(traffic::Transport::kRtu);
    open();
}

ModBusRTU::~ModBusRTU() {
    close();
}

int32_t ModBusRTU::transmit(const RouteEntry*, int32_t length, const uint8_t* pdu) {
    uint8_t frame[kMaxRtuFrame];
    int32_t n = buildRtuFrame(pdu, length, frame);
    int32_t rc = sendBytes(n, frame);
    if (rc < 0) return rc;
    tap().sent(frame, n);
    // An RTU frame carries no request identifier, so every request gets key 0 and replyBelongs()
    // has to tell replies apart.
    return 0;
}

bool ModBusRTU::onReceive(int32_t length, const uint8_t* bytes) {
    if (gap_.swallow()) {
        late_.add(tap(), bytes, length);
    } else {
        late_.flush(tap());
        receiver_.feed(bytes, length, *this);
    }
    return true;
}

void ModBusRTU::onIdle() {
    late_.flushIfQuiet(tap());
    expireRequests();
}

void ModBusRTU::onRequestTimeout() {
    receiver_.giveUp(tap());
    gap_.start(lateReplySentAt(), lateReplyGuardEnd());
}

bool ModBusRTU::replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply) {
    return replyFitsRequest(request, length, reply);
}

}  // namespace engine
