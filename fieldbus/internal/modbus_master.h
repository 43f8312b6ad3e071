// The Modbus requests of the register operations, one set per transport: serial (RTU and
// ASCII through the reader thread), TCP (MBAP) and RTU frames over TCP.
#pragma once
#include <cstdint>

#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

struct ModbusTransport {
    // Functions 1 to 4.
    int (*read)(LinkHandle* h, uint8_t function, unsigned first, unsigned count, uint16_t* words);
    // Functions 5, 6, 15 and 16 (see BuildWritePdu for the data).
    int (*write)(LinkHandle* h, uint8_t function, unsigned first, unsigned count, const void* data);
    // Function 20, reference type 6.
    int (*readFile)(LinkHandle* h, unsigned file, unsigned record, unsigned count, uint16_t* words);
    // Function 21, reference type 6.
    int (*writeFile)(LinkHandle* h, unsigned file, unsigned record, unsigned count,
                     const uint16_t* words);
    // Function 21, reference type 3, file 0, record = first - 1.
    int (*writeInputRegs)(LinkHandle* h, unsigned first, unsigned count, const uint16_t* words);
};

extern const ModbusTransport kModbusSerial;
extern const ModbusTransport kModbusTcp;
extern const ModbusTransport kModbusRtuTcp;

// Sets "Modbus error reply %u " followed by the exception text (serial form).
void SetSerialExceptionText(LinkHandle* h, unsigned code);
// Sets the exception text alone, or "Modbus error reply %u" for codes without one (TCP form).
void SetTcpExceptionText(LinkHandle* h, unsigned code);

}  // namespace fieldbus
