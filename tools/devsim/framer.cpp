/*
 * Builds the framer for a protocol and runs the Modbus requests that framers cut out of their
 * streams. ServeModbus is the common step between a framer and HandlePdu: it chooses the unit
 * memory, and its result tells the framer whether to send a reply, record a request without one or
 * refuse the frame.
 */
#include "tools/devsim/framer.h"

#include "tools/devsim/framer_ascii.h"
#include "tools/devsim/framer_gateway.h"
#include "tools/devsim/framer_mbap.h"
#include "tools/devsim/framer_rtu.h"
#include "tools/devsim/framer_symax.h"

namespace devsim {

const char* ProtocolName(Protocol protocol) {
    switch (protocol) {
        case Protocol::kModbusTcp:
            return "Modbus TCP";
        case Protocol::kRtuOverTcp:
            return "Modbus RTU over TCP";
        case Protocol::kRtu:
            return "Modbus RTU";
        case Protocol::kAscii:
            return "Modbus ASCII";
        case Protocol::kSymax:
            return "Sy/Max";
        case Protocol::kGateway:
            return "Gateway";
    }
    return "?";
}

std::unique_ptr<Framer> MakeFramer(Protocol protocol, const Station& station,
                                   const FramerSettings& settings) {
    int charMicros = settings.charMicros;
    switch (protocol) {
        case Protocol::kModbusTcp:
            return std::make_unique<MbapFramer>(station);
        case Protocol::kRtuOverTcp:
            return std::make_unique<RtuFramer>(station, true, charMicros);
        case Protocol::kRtu:
            return std::make_unique<RtuFramer>(station, false, charMicros);
        case Protocol::kAscii:
            return std::make_unique<AsciiFramer>(station);
        case Protocol::kSymax:
            return std::make_unique<SymaxFramer>(station, settings);
        case Protocol::kGateway:
            return std::make_unique<GatewayFramer>(station, settings.symax.drop);
    }
    return nullptr;
}

int ServeModbus(const Station& station, uint8_t unit, bool overTcp, const uint8_t* pdu,
                size_t length, uint8_t* reply) {
    // The gateway exception below reads pdu[0], so an empty PDU has to be turned away first.
    if (length < 1) return -1;
    // A serial broadcast is carried out on every unit memory, and the replies land in a scratch
    // buffer because nobody may answer it.
    if (!overTcp && unit == 0) {
        uint8_t ignored[kMaxPdu];
        for (UnitMemory* m : station.Memories())
            HandlePdu(*m, station.options(), pdu, length, ignored);
        return 0;
    }
    UnitMemory* m = station.Find(unit, overTcp);
    if (!m) {
        if (!overTcp) return -1;
        // A gateway that cannot reach the unit says so.
        reply[0] = static_cast<uint8_t>(pdu[0] | 0x80);
        // In Modbus, exception 0x0B means that the gateway's target device failed to respond; a
        // request with function 3 gets the two bytes 83 0B.
        reply[1] = 0x0B;
        return 2;
    }
    return static_cast<int>(HandlePdu(*m, station.options(), pdu, length, reply));
}

}  // namespace devsim
