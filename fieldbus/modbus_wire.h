// Modbus wire helpers shared by the master, the simulator and the desktop engine: the ASCII
// hexadecimal digits, big-endian fields, reply lengths and the exception texts (the frame
// checks are in wire_checks/modbus_checks.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace fieldbus {

// Upper-case hexadecimal digit of a nibble.
inline char HexDigit(unsigned nibble) {
    return "0123456789ABCDEF"[nibble & 0xF];
}
// Value of a received ASCII digit: 0..9, 10..15 for A..F, and 0 for any other character
// (lower-case included), as a Modbus ASCII receiver reads it.
inline uint8_t AsciiDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

inline uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// Text of a Modbus exception code 1..12, or nullptr for any other code.
const char* ModbusExceptionText(unsigned code);

// Modbus function codes used by this system.
enum ModbusFunction : uint8_t {
    kFnReadCoils = 1,
    kFnReadInputs = 2,
    kFnReadHolding = 3,
    kFnReadInputRegs = 4,
    kFnWriteCoil = 5,
    kFnWriteRegister = 6,
    kFnReadExceptionStatus = 7,
    kFnDiagnostics = 8,
    kFnWriteCoils = 15,
    kFnWriteRegisters = 16,
    kFnReadFileRecord = 20,
    kFnWriteFileRecord = 21,
};

// What ReplyPduLength returns for a function whose reply length its header does not give.
constexpr unsigned kUnknownReplyLength = 0xFFFF;
// Length of a reply PDU (function code onward, without address or check) from its first `have`
// bytes: the function code, then for reads the byte count. 0 while those bytes are not all
// there yet; kUnknownReplyLength for functions without a fixed reply layout.
unsigned ReplyPduLength(const uint8_t* pdu, unsigned have);

}  // namespace fieldbus
