#include "fieldbus/modbus_wire.h"

namespace fieldbus {

// The console programs' error texts: upper case, with their own words for 9 to 12. Traffic
// summaries (traffic/pdu_summary.cpp) and the desktop's status texts
// (desktop/engine/status_texts.cpp) word these codes differently, so each keeps its own table.
const char* ModbusExceptionText(unsigned code) {
    static const char* const kTexts[] = {
        "ILLEGAL FUNCTION",
        "ILLEGAL DATA ADDRESS",
        "ILLEGAL DATA VALUE",
        "SLAVE DEVICE FAILURE",
        "ACKNOWLEDGE",
        "SLAVE DEVICE BUSY",
        "NEGATIVE ACKNOWLEDGE",
        "MEMORY PARITY ERROR",
        "Modbus error 9",
        "Modbus error 10",
        "DOWNSTREAM DEVICE DIDN'T RESPOND",
        "NO FREE MASTER PATH",
    };
    return code >= 1 && code <= 12 ? kTexts[code - 1] : nullptr;
}

unsigned ReplyPduLength(const uint8_t* pdu, unsigned have) {
    if (have < 1) return 0;
    // Tested before the switch, whose cases list only codes without the high bit.
    if (pdu[0] & 0x80) return 2;  // exception: function and code
    switch (pdu[0]) {
        case kFnReadCoils:
        case kFnReadInputs:
        case kFnReadHolding:
        case kFnReadInputRegs:
        case kFnReadFileRecord:
        case kFnWriteFileRecord:
            // Ten registers announce 20 bytes, so the PDU is 22 long.
            return have >= 2 ? 2u + pdu[1] : 0;
        case kFnWriteCoil:
        case kFnWriteRegister:
        case kFnDiagnostics:
        case kFnWriteCoils:
        case kFnWriteRegisters:
            return 5;
        case kFnReadExceptionStatus:
            return 2;
        default:
            return kUnknownReplyLength;
    }
}

}  // namespace fieldbus
