// Modbus over a serial port, one request on the line at a time, for any framing: the framing
// gives the receiver that finds replies in the bytes and the builder of a request's frame.
// ModBusRTU and ModBusAscii are this class with their framing.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/late_run.h"
#include "desktop/engine/internal/quiet_gap.h"
#include "desktop/engine/internal/reply_rules.h"
#include "desktop/engine/internal/serial_stream.h"
#include "desktop/engine/modbus_base.h"

namespace engine {

// Framing: `Receiver` with feed(bytes, length, sink) and giveUp(tap), `kMaxFrame`, `kTransport`
// (how the tap names the line), and `build(pdu, length, out)` that writes a frame of at most
// kMaxFrame bytes and returns its length.
template <typename Framing>
class ModBusSerial : public SerialStream, public ModBusBase {
  public:
    const char* errorText() override { return streamErrorText(); }
    bool isOpen() override { return streamOpen(); }
    // After a timeout the late reply must not be taken for the next one: what is buffered is
    // forgotten and the line is held until the late reply has come and gone (quiet_gap.h).
    void onRequestTimeout() override {
        receiver_.giveUp(tap());
        gap_.start(lateReplySentAt(), lateReplyGuardEnd());
    }

  protected:
    // Parity: 0 none, 1 odd, 2 even; stop bits: 0 one, 2 two. The class that is made last opens
    // the port and closes it in its destructor, so that the stream thread runs only while the
    // whole object exists.
    ModBusSerial(const char* portName, int32_t baud, int32_t parity, int32_t dataBits,
                 int32_t stopBits)
        : SerialStream(portName, baud, parity, dataBits, stopBits, kReadChunk, kRtsToggle),
          gap_(baud) {
        tap().setTransport(Framing::kTransport);
    }

    int32_t transmit(const RouteEntry*, int32_t length, const uint8_t* pdu) override {
        uint8_t frame[Framing::kMaxFrame];
        int32_t n = Framing::build(pdu, length, frame);
        int32_t rc = sendBytes(n, frame);
        if (rc < 0) return rc;
        tap().sent(frame, n);
        return 0;
    }
    void onIdle() override {
        late_.flushIfQuiet(tap());
        expireRequests();
    }
    bool onReceive(int32_t length, const uint8_t* bytes) override {
        if (gap_.swallow()) {
            // A held line is timed by its quiet: every byte is looked at as it comes.
            late_.add(tap(), bytes, length);
            due_ = 0;
        } else {
            late_.flush(tap());
            receiver_.feed(bytes, length, *this);
            due_ = receiver_.bytesDue();
        }
        return true;
    }
    int32_t bytesDue() override { return due_; }
    bool replyBelongs(const ModbusRequest& request, int32_t length, const uint8_t* reply) override {
        return replyFitsRequest(request, length, reply);
    }
    bool transmitHeld() override { return gap_.holding(); }

  private:
    static constexpr int32_t kReadChunk = 3;  // raised to the stream's minimum

    typename Framing::Receiver receiver_;
    QuietGap gap_;
    LateRun late_;     // for the tap: what the held line dropped
    int32_t due_ = 0;  // stream thread only
};

}  // namespace engine
