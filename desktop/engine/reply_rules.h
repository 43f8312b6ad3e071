// How a reply PDU finishes the request it answers: status, item count and the data delivered
// to the caller's destination.
#pragma once
#include <cstdint>

#include "desktop/engine/modbus_request.h"

namespace engine {

// Sets request.status and request.count from a reply that starts with the address byte and the
// function code (length >= 2, check bytes excluded) and copies reply data to request.data.
// Never reads past the reply or writes past request.capacity.
void applyReply(ModbusRequest& request, int32_t length, const uint8_t* reply);

}  // namespace engine
