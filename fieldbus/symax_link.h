// The Sy/Max serial link: DLE framing with a sequence character, block check or CRC-16,
// acknowledgements, retries and enquiries. Both machines run on the handle's reader thread.
#pragma once
#include <cstdint>

#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

namespace symax {
constexpr uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, DLE = 0x10, DC1 = 0x11,
                  DC2 = 0x12, NAK = 0x15, SYN = 0x16, FILL = 0xFE;

// Transmit flags.
constexpr uint16_t kSecondDle = 0x01, kSendEnq = 0x02, kAckDue = 0x04, kSendAck = 0x08,
                   kBusyDue = 0x10, kSendSyn = 0x20, kCrcMode = 0x40, kPairHalf = 0x80,
                   kWritePending = 0x100;
}  // namespace symax

// Sets the link's machines and initial state on a handle (protocol 1).
void InstallSymaxLink(LinkHandle* h);

void SymaxReceiveByte(LinkHandle* h, uint8_t b);
unsigned SymaxTransmitByte(LinkHandle* h);

}  // namespace fieldbus
