// Routes of Sy/Max messages: how a handle stores them and how they travel, two characters a drop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fieldbus/link_types.h"

namespace fieldbus {

// The route a Sy/Max handle keeps. In net-to-net mode a leading entry is added (the first drop
// plus 100 below 100, minus 100 from 100 on); false when such a route would exceed 8 entries.
bool StoreSymaxRoute(const Route& given, bool netToNet, Route* stored);

// Encodes a route into a message's route area (kRouteAreaSize bytes): for each entry the hex
// digits of bits 4-7 (bit 7 set when bit 15 of the entry is) and bits 0-3, then 0xFF 0xFF.
void EncodeSymaxRoute(const Route& route, uint8_t* area);

// Decodes a received route area; false when it is not valid.
bool DecodeSymaxRoute(const uint8_t* area, size_t size, Route* route);

}  // namespace fieldbus
