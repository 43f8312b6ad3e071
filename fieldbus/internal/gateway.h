// The Gateway's line machines (protocol 2), run by the serial driver's reader thread.
#pragma once
#include <cstdint>

#include "fieldbus/internal/link_handle.h"

namespace fieldbus {

// Sets the Gateway's machines and initial state on a handle (protocol 2, no route sent yet).
void InstallGatewayLink(LinkHandle* h);

void GatewayReceiveByte(LinkHandle* h, uint8_t b);
unsigned GatewayTransmitByte(LinkHandle* h);

}  // namespace fieldbus
