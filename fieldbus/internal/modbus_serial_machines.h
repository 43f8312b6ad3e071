// The byte machines of Modbus RTU and ASCII on a serial handle. The serial driver's thread calls
// them one byte at a time: the receive handler for every byte received, the transmit source
// for every byte it may send, and (RTU only) the end of burst once the line fell quiet.
#pragma once
#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

// Set the protocol, machines, chunk sizes and idle states on a handle.
void InstallModbusRtu(LinkHandle* h);
void InstallModbusAscii(LinkHandle* h);

void RtuReceive(LinkHandle* h, uint8_t byte);
void RtuEndOfBurst(LinkHandle* h);
// Transmit sources take the handle's lock themselves while they take from the transmit queue.
unsigned RtuTransmit(LinkHandle* h);

void AsciiReceive(LinkHandle* h, uint8_t byte);
unsigned AsciiTransmit(LinkHandle* h);

// Value a transmit source returns when it has nothing to send.
constexpr unsigned kNothingToSend = 256;

}  // namespace fieldbus
