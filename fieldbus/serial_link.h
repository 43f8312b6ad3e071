// What the link library needs of the serial driver: the port open with its reader/writer thread,
// line settings, and the writer kick. Implemented by the serial driver.
#pragma once
#include "fieldbus/link_handle.h"

namespace fieldbus {

// Opens the port for a handle whose kind, protocol and machines are set; starts its thread and
// adds three buffers to the pool. False (with nothing left running) when the port cannot open.
bool SerialAttach(LinkHandle* h, const char* portName);
// Stops the thread and closes the port.
void SerialDetach(LinkHandle* h);
// Sets the line; false when the port refused the settings (the line stays as it was).
bool SerialSetLine(LinkHandle* h, int baud, int parity, int stopBits, int dataBits);

}  // namespace fieldbus
