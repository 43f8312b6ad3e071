// Modbus TCP: several requests may be in flight; replies are matched by their transaction
// identifiers, in any order.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/tcp_framing.h"
#include "desktop/engine/internal/tcpip_stream.h"
#include "desktop/engine/modbus_base.h"
#include "desktop/engine/status_codes.h"

namespace engine {

class ModBusTCP : public TcpipStream, public ModBusBase {
  public:
    // Connects at once; when that fails the object exists with isOpen() false and errorText()
    // telling why.
    ModBusTCP(const char* host, uint16_t port);
    // With idle ticks `idleMs` apart instead of 100 ms, for tests that must tell a reply
    // received at once from one taken at a tick.
    ModBusTCP(const char* host, uint16_t port, int idleMs);
    ~ModBusTCP() override;

    const char* errorText() override { return streamErrorText(); }
    bool isOpen() override { return streamOpen(); }
    void holdSends(bool hold) override { hold ? holdSending() : releaseSending(); }
    bool beginReading() override { return beginCallerRead(); }
    void endReading() override { endCallerRead(); }
    int waitAny(platform::Event* const* events, int count, int timeoutMs) override {
        return waitReceiving(events, count, timeoutMs);
    }
    // A frame that never completes (a header cut short, or one announcing more than was sent)
    // would hold every later reply behind it: once a timeout leaves nothing in flight, the
    // buffered bytes answer nobody and are dropped.
    void onRequestTimeout() override;

  protected:
    // Key: the transaction identifier used. It advances (wrapping at 65535) only when the
    // frame was accepted.
    int32_t transmit(const RouteEntry* route, int32_t length, const uint8_t* pdu) override;
    void onIdle() override { expireRequests(); }
    void onCallerRequest() override { noteCallerRequest(); }
    // A request that times out while the connection is known to be down says why.
    int32_t timeoutStatus() override {
        const int32_t failure = linkFailure();
        return failure != 0 ? failure : kStatusTimedOut;
    }
    bool onReceive(int32_t length, const uint8_t* bytes) override;
    // Requests sent on the old connection get no reply on the new one: they end now with the
    // reason, when it is known, instead of timing out later.
    void onConnected(int32_t lostWith) override;

  private:
    TcpReceiver receiver_;
    uint16_t transaction_ = 0;  // touched by transmit only, under the queue's lock
};

}  // namespace engine
