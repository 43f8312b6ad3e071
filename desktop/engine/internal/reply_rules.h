// How a reply PDU finishes the request it answers: status, item count and the data delivered
// to the caller's destination.
#pragma once
#include <cstdint>

#include "desktop/engine/internal/modbus_request.h"

namespace engine {

// Sets request.status and request.count from a reply that starts with the address byte and the
// function code (length >= 2, check bytes excluded) and copies reply data to request.data.
// Never reads past the reply or writes past request.capacity.
void applyReply(ModbusRequest& request, int32_t length, const uint8_t* reply);

// Whether a reply (address byte first, length >= 2) could have been sent for this request: the
// same address and function (or its exception), the byte count that the requested quantity
// gives, and the echo of a write. On a serial line, where every reply has key 0, anything else
// is another request's reply arriving late.
bool replyFitsRequest(const ModbusRequest& request, int32_t length, const uint8_t* reply);

}  // namespace engine
