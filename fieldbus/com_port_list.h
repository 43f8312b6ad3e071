// The list of serial ports this computer has, for the programs' port choices.
#pragma once

namespace fieldbus {

constexpr int kMaxComPorts = 40;

// Port names, each its own allocation, followed by an empty entry (nullptr).
extern char* comPortList[kMaxComPorts + 1];

// Frees the old names and fills the list again with the ports that exist now: serial devices
// with a driver (as device paths) and every COMn set in the environment (as "COMn", the way
// the system names its ports; callers add the colon where they show one).
void ListComPorts();
int ComPortCount();

}  // namespace fieldbus
