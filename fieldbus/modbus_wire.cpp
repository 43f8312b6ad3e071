/*
 * Computes the check values of the serial framings, names exception codes and tells from a reply's
 * first bytes how long it must be. Crc16 runs a buffer through Crc16Update, which the RTU machine
 * also calls byte by byte, so both ways agree. No state is kept between calls.
 */
#include "fieldbus/modbus_wire.h"

namespace fieldbus {

uint16_t Crc16Update(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    return crc;
}

uint16_t Crc16(const uint8_t* data, size_t len, uint16_t crc) {
    for (size_t i = 0; i < len; ++i)
        crc = Crc16Update(crc, data[i]);
    return crc;
}

uint8_t Lrc(const uint8_t* data, size_t len) {
    uint8_t sum = 0;
    for (size_t i = 0; i < len; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    // Adding this to the sum gives 0 in 8 bits: a sum of 0x0F yields 0xF1.
    return static_cast<uint8_t>(-sum);
}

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
