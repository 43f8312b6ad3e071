// The seam between a byte stream and the station: a framer finds requests in received bytes,
// has them answered and frames the replies. One framer per connection or serial line; one
// implementation per protocol (framer_*.cpp), so a new protocol adds a file and a case in
// MakeFramer, and the listeners stay as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/devsim/faults.h"
#include "tools/devsim/station.h"
#include "traffic/frame_record.h"

namespace devsim {

enum class Protocol { kModbusTcp, kRtuOverTcp, kRtu, kAscii, kSymax, kGateway };

const char* ProtocolName(Protocol protocol);

// One request that the station took: the reply frame to send, empty when the request gets no
// reply (a broadcast). A link exchange carries link control bytes (an acknowledgement, an
// enquiry) or a frame sent again: it goes out at once, is no request, and no reply fault
// touches it.
// For the trace, a request carries its frame as received.
struct Exchange {
    std::vector<uint8_t> reply;
    bool link = false;
    std::vector<uint8_t> request;
};

// Received bytes a framer refused without a reply (a bad check, another unit), for the trace.
struct RefusedFrame {
    std::vector<uint8_t> bytes;
    traffic::DropReason reason = traffic::DropReason::kNone;
};

class Framer {
  public:
    virtual ~Framer() = default;
    // Takes received bytes; appends one exchange per request handled.
    virtual void Receive(const uint8_t* data, size_t length, std::vector<Exchange>& out) = 0;
    // The line stayed quiet for SilenceMs() while Pending(): an unfinished frame ends here.
    virtual void Silence(std::vector<Exchange>& out) = 0;
    virtual bool Pending() const = 0;
    // Quiet time that ends a frame; 0 when bytes alone delimit frames.
    virtual int SilenceMs() const = 0;
    // True once the stream cannot be framed any more (the connection is then closed).
    virtual bool Broken() const { return false; }
    // Damages one byte of a reply frame in a way the client can notice.
    virtual void Corrupt(std::vector<uint8_t>& frame) const = 0;
    // Damages the check byte of a reply frame; where frames carry no check, as Corrupt.
    virtual void Garble(std::vector<uint8_t>& frame) const { Corrupt(frame); }
    // Sy/Max frames carry a CRC-16 instead of the block check (the trace cuts frames by it).
    virtual bool CrcChecked() const { return false; }
    // Where refused frames go while a trace listens; nowhere when null.
    void SetRefusedSink(std::vector<RefusedFrame>* sink) { refusedSink_ = sink; }

  protected:
    void Refuse(const uint8_t* bytes, size_t length, traffic::DropReason reason) {
        if (refusedSink_ && length > 0)
            refusedSink_->push_back({std::vector<uint8_t>(bytes, bytes + length), reason});
    }

  private:
    std::vector<RefusedFrame>* refusedSink_ = nullptr;
};

// The Sy/Max controller a link plays: its drop number and the check its frames carry.
struct SymaxSettings {
    uint8_t drop = 1;
    bool crc = false;  // CRC-16 instead of the block check
};

struct FramerSettings {
    // Time of one character on the serial line (RTU frame gaps are 3.5 of them).
    int charMicros = 0;
    SymaxSettings symax;
    // The process's faults, for the link faults of the Sy/Max framer; none when null.
    FaultState* faults = nullptr;
};

std::unique_ptr<Framer> MakeFramer(Protocol protocol, const Station& station,
                                   const FramerSettings& settings);
inline std::unique_ptr<Framer> MakeFramer(Protocol protocol, const Station& station,
                                          int charMicros) {
    FramerSettings settings;
    settings.charMicros = charMicros;
    return MakeFramer(protocol, station, settings);
}

// Runs one Modbus request for a unit: returns the reply PDU length, 0 when the request is
// handled without reply (broadcast to unit 0 on a serial line), -1 when the unit is not ours
// (a serial device stays silent; over TCP the gateway exception is returned instead).
int ServeModbus(const Station& station, uint8_t unit, bool overTcp, const uint8_t* pdu,
                size_t length, uint8_t* reply);

}  // namespace devsim
